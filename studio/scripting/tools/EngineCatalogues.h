#pragma once

namespace studio::luautext {

// Makes sure the engine's class catalogue is filled, as the program does at start, so that a
// caller that has not done it yet does not find every class missing. Never throws.
void ensureEngineClasses();

}  // namespace studio::luautext
