// Module-internal: the rack state that outlives one request (the default vial of the last
// method loaded, the total of the last method started, the capacities last seen, the rack last
// announced). Plain module-wide data, shared by every control object without a lock: only the
// thread that drives the control objects may touch it.
#pragma once

extern int s_nDefaultVial;      // m_nDefaultVial of the method LoadMethod last loaded
extern int s_nTotalVials;       // the vials in the racks of the method last started
extern int s_nRackCapacity[4];  // racks 1 to 4, as FindRackForVial last saw them
extern int s_bRacksChanged;     // a capacity changed, or the link failed, since the sampler was last given its tray
extern int s_nCurrentRack;      // the rack last announced with "TRAY="
