// The collision routines of the player character, pick-ups and props, and of
// the enemies among themselves: installed in the collision table and called
// by the collision pass, but not written yet. Until they are, a contact of
// these pairs changes nothing (result 0: both objects stay).
#include "talvex/translated.h"
#include "translated/routines.h"

using namespace talvex;

#define COLLISION_SEAM(name)                                                                                                               \
    TALVEX_ROUTINE(name) {                                                                                                                 \
        (void)rdram;                                                                                                                       \
        ret_u32(ctx, 0);                                                                                                                   \
    }

COLLISION_SEAM(collide_class2_class2)
COLLISION_SEAM(collide_class2_class7)
COLLISION_SEAM(collide_class1_class2)
COLLISION_SEAM(collide_class2_class8)
COLLISION_SEAM(collide_class0_class2)
COLLISION_SEAM(collide_class2_class3)
COLLISION_SEAM(collide_class2_class5)
COLLISION_SEAM(collide_class1_class5)
COLLISION_SEAM(collide_class0_class0)
COLLISION_SEAM(collide_class0_class8)
COLLISION_SEAM(collide_class0_class1)
COLLISION_SEAM(collide_class0_class5)
COLLISION_SEAM(collide_class0_class3)
COLLISION_SEAM(collide_class1_class3)
COLLISION_SEAM(collide_class3_class5)
