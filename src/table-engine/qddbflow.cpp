/*
 * Tells the engine's accepted table version bytes from every other byte.
 */
#include "qddbflow.h"

bool IsValidDbfVersion(std::uint8_t version) {
  switch (version) {
    case 0x02: case 0x03: case 0x04: case 0x83: case 0x8B: case 0x8C: case 0xF5: return true;
    default: return false;
  }
}
