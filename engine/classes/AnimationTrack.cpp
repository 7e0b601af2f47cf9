#include "classes/AnimationTrack.h"

#include "classes/AnimationClip.h"

namespace brivel {

double AnimationTrack::length() const {
    return clip ? clip->length : 0;
}

}  // namespace brivel
