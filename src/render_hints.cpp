#include "render_hints.h"

#include <cstdlib>

#ifdef __EMSCRIPTEN__

void preferSoftwareRendering() {}

#else

namespace {

constexpr const char *RenderDriver = "SDL_RENDER_DRIVER";
constexpr const char *FramebufferAcceleration = "SDL_FRAMEBUFFER_ACCELERATION";

void setVariable(const char *name, const char *value) {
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
    if (std::getenv(RenderDriver) != nullptr || std::getenv(FramebufferAcceleration) != nullptr) {
        return;
    }
    setVariable(RenderDriver, "software");
    setVariable(FramebufferAcceleration, "0");
}

#endif
