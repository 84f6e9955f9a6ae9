// How many processors this process may run on.
#pragma once

namespace plat {

// The processors in this process's affinity mask (taskset, cgroups' cpusets), at least 1.
int UsableCores();

}  // namespace plat
