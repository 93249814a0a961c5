// Module-internal: the flag that says the port has been opened or closed at least once, after
// which a control object fetches the current link before it opens the port. Set by the link,
// read by the control objects, on the caller's thread; never cleared.
#pragma once

extern int s_bCommsChanged;
