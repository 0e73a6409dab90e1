/*
 * Formats an owner token as two 8-digit hex words around a colon, 8 + 1 + 8 = 17 characters.
 */
#include "advd/observations.h"

#include "common/encoding.h"

namespace Varnel::Livewire::Pellicor {

std::string OwnerToken::Hex() const {
  std::string hex;
  hex.reserve(17);
  AppendHexNumber(hex, Word1, 8);
  hex.push_back(':');
  AppendHexNumber(hex, Word2, 8);
  return hex;
}

}  // namespace Varnel::Livewire::Pellicor
