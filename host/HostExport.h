// What libtrevora_host.so shows to its users (the trevora program, the Python package, the SiLA
// server, a host of one's own): exactly what carries TREVORA_HOST_API.
#pragma once

#define TREVORA_HOST_API __attribute__((visibility("default")))
