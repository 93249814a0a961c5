// The host's enumerations that inlet devices are handed and pass on: the kind of run an
// experiment record belongs to, and an on/off request. Plain values, usable from any thread.
#pragma once

// The kind of acquisition a run makes; devices write it into the experiment record.
enum eRunType {
  eSampleRun = 0,
  eBlankRun = 1,
  eStandardRun = 2,
  eQualityControlRun = 3,
  eTuneRun = 4,
};

// Turns a device function (a wash, a lamp, a pump) off or on.
enum Switch {
  eSwitchOff = 0,
  eSwitchOn = 1,
};
