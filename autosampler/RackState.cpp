#include "autosampler/RackState.h"

// No rack type has a capacity of 1, so the first look at the racks after load always finds
// rack 1 changed, and the first injection from the racks announces its tray.
int s_nDefaultVial = 1;
int s_nTotalVials = 84;
int s_nRackCapacity[4] = {1, 1, 1, 1};
int s_bRacksChanged = 1;
int s_nCurrentRack = 1;
