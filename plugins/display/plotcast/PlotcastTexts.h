// Numbers of the XY graph's own texts in its language module.
#pragma once

namespace plotcast_texts {
inline constexpr unsigned kTextDisplayName = 20019;
}
