#pragma once

namespace brivel {

// Installs the registration of every class of the engine in the class registry and runs it,
// which seals the catalogue. Programs and tests call it once at start, before any instance is
// made; calling it again does nothing. Throws what a failing registration throws.
void registerAllClasses();

}  // namespace brivel
