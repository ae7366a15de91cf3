#pragma once

#include <string>

#include "machine/machine_facts.h"
#include "metrics/disk_metrics_win32.h"

// What the detailed report says of the machine, read from Windows outside every timed region and
// sampling window.

// The Windows version as the system reports it (not as a manifest-less program is told), the
// processor's model, the logical processors, the performance counter's frequency, the volume's
// geometry as the run read it, and the emulation layer the program runs under, if any.
ReportedMachine ReadMachineFacts(const VolumeGeometry& volume);

// The processor's brand string, as the processor itself gives it; "" when it has none.
std::string ProcessorModel();

// "Wine 8.0" when the program runs under Wine, else "".
std::string EmulationLayer();
