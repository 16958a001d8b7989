#include "render_hints.h"

#include <cstdlib>

namespace {

constexpr const char *RenderDriver = "SDL_RENDER_DRIVER";
constexpr const char *FramebufferAcceleration = "SDL_FRAMEBUFFER_ACCELERATION";

[[maybe_unused]] void setVariable(const char *name, const char *value) {
#ifdef _WIN32
    // The Windows C library has no setenv; _putenv_s also updates the
    // environment that a DLL reads through the Windows API.
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

}  // namespace

void preferSoftwareRendering() {
#ifndef __EMSCRIPTEN__
    if (std::getenv(RenderDriver) != nullptr || std::getenv(FramebufferAcceleration) != nullptr) {
        return;
    }
    setVariable(RenderDriver, "software");
    setVariable(FramebufferAcceleration, "0");
#endif
}
