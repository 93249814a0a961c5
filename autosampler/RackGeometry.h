// Module-internal: the sampler's four racks, how many positions each rack type has, which rack
// holds a vial and at which sampler position. Free functions on the calling thread;
// FindRackForVial writes the rack state (RackState.h), which is not locked.
#pragma once

#include "autosampler/RackState.h"
#include "platform/methodrecord/CTalvaneTX500Method.h"

// The number of positions of rack nRack (1 to 4) of the method. A rack type outside 0 to 4
// counts as type 0 (21); a rack number outside 1 to 4 counts as type 1 (24).
int RackCapacity(CTalvaneTX500Method method, int nRack);

// The rack, 1 to 4, that holds the vial, counting the vials through the racks in order from 1.
// Vials of 0 and below, and vials beyond the last rack, give rack 1. Records the capacity of
// every rack up to the one returned in s_nRackCapacity, setting s_bRacksChanged when one
// differs; the racks after it are not looked at.
int FindRackForVial(CTalvaneTX500Method method, int nVial);

// The sampler position of the vial in rack nRack: its place in the rack plus (nRack - 1) times
// that rack's capacity, as the sampler numbers positions as if every rack before were of the
// same type. Rack 1 or any other number gives the vial unchanged.
int VialToRackPosition(CTalvaneTX500Method method, int nVial, int nRack);
