// The SDL side of the host kit: window, renderer, textures and event translation.
#include "host/sdl/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "vyrel/host_sdl.h"

namespace vyrel::host {
namespace {

// Registered once per process; read by whichever thread wakes the UI thread.
std::atomic<Uint32> g_wakeEvent{0};

// Gap between the overlay and the top and right edges, in pixels of the frame texture.
constexpr int kOverlayMargin = 8;

// Packs the flags word of a key record: a count of 1 in the low bits and SDL's scancode in the
// nine bits from 16 up, with the repeat and release flags added. SDL's scancode 4 (the A key) on a
// first press gives 0x40001.
uint32_t KeyFlags(const SDL_KeyboardEvent& key) {
    uint32_t flags = 1u | ((static_cast<uint32_t>(key.keysym.scancode) & 0x1FFu) << 16);
    if (key.repeat)
        flags |= VYKEY_FLAG_REPEAT;
    if (key.type == SDL_KEYUP)
        flags |= VYKEY_FLAG_RELEASED;
    return flags;
}

// Marks pointer events the kit queued itself, whose coordinates are device pixels already.
constexpr Uint32 kScriptedMouse = 0x7679;

} // namespace

// Everything SDL-owned that belongs to one window, together with the sizes that go with it. width
// and height are those of the frame texture, which change in Resize and not when the window itself
// does. Keeping this type here keeps SDL's types out of the header.
struct SdlWindow::Handles {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_Texture* overlay = nullptr;
    int width = 0, height = 0;
    int overlayWidth = 0, overlayHeight = 0;
    // Device pixels per window unit: 2 on a dense screen whose window system counts in points.
    double ratio = 1;
    bool overlayShown = false;
    bool videoStarted = false;
    bool vsync = false;

    // Runs for half-built windows too, since Open drops its Handles on any failure; hence the null
    // checks. The order is the reverse of creation: textures belong to the renderer, and the
    // renderer draws to the window.
    ~Handles() {
        if (overlay)
            SDL_DestroyTexture(overlay);
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        if (videoStarted) {
            // SDL counts subsystem starts, so this balances the one in Open and leaves video
            // running for other users. SDL itself shuts down when no subsystem is left.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
                SDL_Quit();
        }
    }
};

SdlWindow::SdlWindow(std::unique_ptr<Handles> handles) : m_handles(std::move(handles)) {}

// Defined here because destroying m_handles needs the complete Handles type, which the header
// merely declares.
SdlWindow::~SdlWindow() = default;

// Builds the window step by step inside a Handles, so each early return releases what was made so
// far. On failure the result is null and error names the step along with SDL's message where there
// is one. The window is created in window units, the texture with the same numbers in pixels. A
// null renderer leaves the choice of driver to SDL.
std::unique_ptr<SdlWindow> SdlWindow::Open(const char* title, int width, int height,
                                           const char* renderer, const Shape& shape,
                                           std::string& error) {
    auto h = std::make_unique<Handles>();
    h->width = width, h->height = height;
    // Pixels are shown one to one; no filtering may blur them.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // SDL reads this hint when a renderer is created, so it has to be set before that. It applies
    // to the whole process and stays set for later windows.
    if (renderer)
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, renderer);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("SDL video: ") + SDL_GetError();
        return nullptr;
    }
    h->videoStarted = true;
    // SDL's user event numbers start well above 0, so 0 can stand for "not registered yet". Later
    // windows reuse the stored number.
    if (g_wakeEvent.load() == 0) {
        const Uint32 type = SDL_RegisterEvents(1);
        if (type == static_cast<Uint32>(-1)) {
            error = "no SDL user event left";
            return nullptr;
        }
        g_wakeEvent.store(type);
    }
    const Uint32 flags =
        SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI | (shape.resizable ? SDL_WINDOW_RESIZABLE : 0);
    h->window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED,
                                 SDL_WINDOWPOS_UNDEFINED, width, height, flags);
    if (!h->window) {
        error = std::string("SDL window: ") + SDL_GetError();
        return nullptr;
    }
    if (shape.minWidth > 0 && shape.minHeight > 0)
        SDL_SetWindowMinimumSize(h->window, shape.minWidth, shape.minHeight);
    // Paced to the display where the driver offers it; otherwise without.
    if (shape.vsync)
        h->renderer = SDL_CreateRenderer(h->window, -1, SDL_RENDERER_PRESENTVSYNC);
    // A renderer that was created may still lack the pacing, so the flag is read back from it;
    // PresentsInStep reports this result and not the request.
    if (h->renderer) {
        SDL_RendererInfo info{};
        h->vsync = SDL_GetRendererInfo(h->renderer, &info) == 0 &&
                   (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    } else {
        // Reached when no vsync was asked for and also when the paced renderer failed, so lack of
        // vsync alone does not stop the window from opening.
        h->renderer = SDL_CreateRenderer(h->window, -1, 0);
    }
    if (!h->renderer) {
        error = std::string("SDL renderer: ") + SDL_GetError();
        return nullptr;
    }
    int outputWidth = 0, outputHeight = 0, windowWidth = 0, windowHeight = 0;
    SDL_GetWindowSize(h->window, &windowWidth, &windowHeight);
    // An 800-unit window with a 1600-pixel output gives 2. If the query fails or a width is 0, the
    // ratio stays 1.
    if (SDL_GetRendererOutputSize(h->renderer, &outputWidth, &outputHeight) == 0 &&
        windowWidth > 0 && outputWidth > 0)
        h->ratio = double(outputWidth) / windowWidth;
    // 32-bit XRGB in memory order is the surfaces' BGRX.
    h->texture = SDL_CreateTexture(h->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                   width, height);
    if (!h->texture) {
        error = std::string("SDL texture: ") + SDL_GetError();
        return nullptr;
    }
    return std::unique_ptr<SdlWindow>(new SdlWindow(std::move(h)));
}

// The event carries nothing but its type, which Poll turns into kWake. The type is registered by
// now, because Open stores it before any SdlWindow exists.
bool SdlWindow::Wake() {
    SDL_Event event{};
    event.type = g_wakeEvent.load();
    return SDL_PushEvent(&event) == 1;
}

// With a null event pointer SDL leaves the event in its queue, so the Poll that follows still
// finds it.
bool SdlWindow::Wait(int timeoutMs) {
    return (timeoutMs < 0 ? SDL_WaitEvent(nullptr) : SDL_WaitEventTimeout(nullptr, timeoutMs)) == 1;
}

// Builds the SDL event that Poll would translate back into the same input. Kinds other than
// buttons, motion and keys return false, and so does a key with no match among the candidates. The
// modifiers and flags of the input are not carried over.
bool SdlWindow::Push(const InputEvent& in) {
    SDL_Event e{};
    const Uint32 id = SDL_GetWindowID(m_handles->window);
    switch (in.kind) {
    case InputEvent::kButtonDown:
    case InputEvent::kButtonUp:
    case InputEvent::kSecondaryDown:
    case InputEvent::kSecondaryUp: {
        const bool down =
            in.kind == InputEvent::kButtonDown || in.kind == InputEvent::kSecondaryDown;
        const bool left = in.kind == InputEvent::kButtonDown || in.kind == InputEvent::kButtonUp;
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = id;
        e.button.button = left ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.which = kScriptedMouse;
        e.button.x = in.x, e.button.y = in.y;
        break;
    }
    case InputEvent::kMotion:
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = id;
        e.motion.which = kScriptedMouse;
        e.motion.x = in.x, e.motion.y = in.y;
        break;
    case InputEvent::kKeyDown:
    case InputEvent::kKeyUp: {
        SDL_Keycode code = SDLK_UNKNOWN;
        if (in.key >= 'A' && in.key <= 'Z')
            code = SDLK_a + static_cast<SDL_Keycode>(in.key - 'A');
        else if (in.key >= '0' && in.key <= '9')
            code = SDLK_0 + static_cast<SDL_Keycode>(in.key - '0');
        else
            for (SDL_Keycode candidate :
                 {SDLK_ESCAPE, SDLK_SPACE,  SDLK_RETURN,   SDLK_BACKSPACE, SDLK_DELETE, SDLK_INSERT,
                  SDLK_TAB,    SDLK_LEFT,   SDLK_RIGHT,    SDLK_UP,        SDLK_DOWN,   SDLK_HOME,
                  SDLK_END,    SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_F1,        SDLK_F2,     SDLK_F3,
                  SDLK_F4,     SDLK_F5,     SDLK_F6,       SDLK_F7,        SDLK_F8,     SDLK_F9,
                  SDLK_F10,    SDLK_F11,    SDLK_F12})
                if (VirtualKeyFromSdl(candidate) == in.key) {
                    // The first match wins: VK_RETURN becomes the main Return key, since keypad
                    // Enter is not a candidate.
                    code = candidate;
                    break;
                }
        if (code == SDLK_UNKNOWN)
            return false;
        const bool down = in.kind == InputEvent::kKeyDown;
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = id;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = code;
        // Poll puts the scancode into the record's flags, so a scripted key needs one as well.
        e.key.keysym.scancode = SDL_GetScancodeFromKey(code);
        e.key.keysym.mod = KMOD_NONE;
        break;
    }
    default:
        return false;
    }
    return SDL_PushEvent(&e) == 1;
}

// Takes events off SDL's queue until one translates, discarding the rest on the way. out is reset
// for every event taken and its default kind is kWake, so its content means something only when
// the result is true.
bool SdlWindow::Poll(InputEvent& out) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        out = InputEvent{};
        switch (e.type) {
        case SDL_QUIT:
            out.kind = InputEvent::kQuit;
            return true;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                out.kind = InputEvent::kExpose;
                return true;
            }
            // SDL sends this for a user's drag and for SDL_SetWindowSize alike, which is how
            // RequestSize leads to a kResize. The data is in window units, hence the conversion.
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                out.kind = InputEvent::kResize;
                out.x = ToDevice(e.window.data1), out.y = ToDevice(e.window.data2);
                return true;
            }
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                out.kind = InputEvent::kQuit;
                return true;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            if (e.button.button == SDL_BUTTON_LEFT)
                out.kind = down ? InputEvent::kButtonDown : InputEvent::kButtonUp;
            else if (e.button.button == SDL_BUTTON_RIGHT)
                out.kind = down ? InputEvent::kSecondaryDown : InputEvent::kSecondaryUp;
            else
                break;
            out.x = PointerToDevice(e.button.x, e.button.which);
            out.y = PointerToDevice(e.button.y, e.button.which);
            return true;
        }
        case SDL_MOUSEMOTION:
            out.kind = InputEvent::kMotion;
            out.x = PointerToDevice(e.motion.x, e.motion.which);
            out.y = PointerToDevice(e.motion.y, e.motion.which);
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            out.key = VirtualKeyFromSdl(e.key.keysym.sym);
            if (!out.key)
                break;
            out.kind = e.type == SDL_KEYDOWN ? InputEvent::kKeyDown : InputEvent::kKeyUp;
            out.modifiers = ModifiersFromSdl(e.key.keysym.mod);
            out.flags = KeyFlags(e.key);
            return true;
        default:
            // The number is assigned at run time, so it cannot be a case label.
            if (e.type == g_wakeEvent.load()) {
                out.kind = InputEvent::kWake;
                return true;
            }
            break;
        }
    }
    return false;
}

void SdlWindow::Upload(const RECT& area, const uint32_t* pixels, int stride) {
    // RECT's right and bottom are exclusive: 10, 20, 110, 70 becomes a 100 by 50 area at 10, 20.
    // The stride counts pixels while SDL wants bytes, so 800 becomes 3200.
    const SDL_Rect r{area.left, area.top, area.right - area.left, area.bottom - area.top};
    SDL_UpdateTexture(m_handles->texture, &r, pixels, stride * static_cast<int>(sizeof(uint32_t)));
}

// Replaces the frame texture. The new one is made before the old one goes, so a failure leaves the
// window drawable at its former size. The new texture needs a full upload before the next Present.
bool SdlWindow::Resize(int width, int height) {
    Handles& h = *m_handles;
    SDL_Texture* texture = SDL_CreateTexture(h.renderer, SDL_PIXELFORMAT_RGB888,
                                             SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture)
        return false;
    SDL_DestroyTexture(h.texture);
    h.texture = texture;
    h.width = width, h.height = height;
    return true;
}

void SdlWindow::RequestSize(int width, int height) {
    const double ratio = m_handles->ratio;
    // The result is rounded to whole window units, so the size that arrives can differ from the
    // one asked for: at ratio 2, 801 pixels become 401 units, and kResize then reports 802. The
    // minimum of 1 is there because SDL rejects a size of 0.
    SDL_SetWindowSize(m_handles->window, std::max(1, int(std::lround(width / ratio))),
                      std::max(1, int(std::lround(height / ratio))));
}

double SdlWindow::PixelRatio() const {
    return m_handles->ratio;
}

int SdlWindow::ToDevice(int windowUnits) const {
    return int(std::lround(windowUnits * m_handles->ratio));
}

int SdlWindow::PointerToDevice(int windowUnits, uint32_t which) const {
    // Scripted input already names device pixels; the pointer's point is the pixel it is over.
    if (which == kScriptedMouse)
        return windowUnits;
    // Rounding down keeps a point on the pixel that contains it: at ratio 1.5, unit 3 is 4.5 and
    // gives pixel 4, where rounding to nearest would give 5. floor also holds left of the window,
    // where a plain cast would round toward zero.
    return int(std::floor(windowUnits * m_handles->ratio));
}

bool SdlWindow::PresentsInStep() const {
    return m_handles->vsync;
}

// Copies the picture into a texture, so the caller's pixels are not needed afterwards. It appears
// with the next Render. Hiding keeps the texture for the next time it is shown.
void SdlWindow::SetOverlay(const uint32_t* pixels, int width, int height) {
    Handles& h = *m_handles;
    h.overlayShown = pixels != nullptr;
    if (!pixels)
        return;
    // A texture cannot change size, so another size needs another texture. If creation fails,
    // overlay stays null, Render skips it and the next call tries again.
    if (!h.overlay || h.overlayWidth != width || h.overlayHeight != height) {
        if (h.overlay)
            SDL_DestroyTexture(h.overlay);
        h.overlay = SDL_CreateTexture(h.renderer, SDL_PIXELFORMAT_RGB888,
                                      SDL_TEXTUREACCESS_STREAMING, width, height);
        h.overlayWidth = width, h.overlayHeight = height;
    }
    if (h.overlay)
        SDL_UpdateTexture(h.overlay, nullptr, pixels, width * static_cast<int>(sizeof(uint32_t)));
}

// Draws the frame and then the overlay into the back buffer without showing them; Present and
// ReadPixels do that. The frame is stretched over the whole output, so one of an older size still
// fills the window.
bool SdlWindow::Render() {
    Handles& h = *m_handles;
    SDL_SetRenderDrawColor(h.renderer, 0, 0, 0, 255);
    if (SDL_RenderClear(h.renderer) != 0 ||
        SDL_RenderCopy(h.renderer, h.texture, nullptr, nullptr) != 0)
        return false;
    if (h.overlayShown && h.overlay) {
        // Measured from the frame's right edge: a 192-wide overlay on an 800-wide frame starts at
        // x = 800 - 192 - 8 = 600.
        const SDL_Rect place{h.width - h.overlayWidth - kOverlayMargin, kOverlayMargin,
                             h.overlayWidth, h.overlayHeight};
        // The result is ignored, so a failed overlay does not hold back the frame.
        SDL_RenderCopy(h.renderer, h.overlay, nullptr, &place);
    }
    return true;
}

bool SdlWindow::Present() {
    if (!Render())
        return false;
    SDL_RenderPresent(m_handles->renderer);
    return true;
}

bool SdlWindow::ReadPixels(uint32_t* out) {
    // The back buffer is undefined after a present, so the frame is rendered again to be read.
    if (!Render())
        return false;
    // The whole output is read with rows packed at the frame's width, so both must have the same
    // size and out must hold width x height pixels. It has to happen before the present.
    const bool ok =
        SDL_RenderReadPixels(m_handles->renderer, nullptr, SDL_PIXELFORMAT_RGB888, out,
                             m_handles->width * static_cast<int>(sizeof(uint32_t))) == 0;
    // Presented even if the read failed, since the rendered frame itself is good.
    SDL_RenderPresent(m_handles->renderer);
    return ok;
}

} // namespace vyrel::host
