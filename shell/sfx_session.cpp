#include "shell/sfx_session.h"

namespace tka {

SfxConfig Config;
SfxSession Session;

}  // namespace tka
