// The event pump, the input state, controllers and the mouse grab.
#include "engine/platform/input.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/startupwindow.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs.h"
#include "engine/platform/videomode.h"
#include "engine/platform/timer.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

uint8_t input_keyRemap[INPUT_KEY_COUNT];
uint8_t input_keyState[INPUT_KEY_COUNT];
InputKeyCallback input_keyCallback;
uint8_t input_charQueue[INPUT_CHAR_QUEUE_SIZE];
uint8_t input_charWrite, input_charRead;

InputPoint input_mousePos;
InputPoint input_mouseDelta;
int32_t input_mouseButtons;
uint8_t input_appActive = 1;
uint8_t input_mouseInWindow = 1;
uint8_t input_mouseActive;
uint8_t input_grabWanted = 1;
uint8_t input_mouseGrabbed;
int input_consumeWheel;
uint8_t input_quitRequested;
InputDropFileCallback input_dropFileCallback;

int input_controllerFlags;
int input_joystickCount;
int input_axisCount, input_buttonCount, input_hatCount;
uint8_t input_controllerDbLoaded;

namespace {

// The console sees every key and character first; without one, everything goes to the program.
int consoleHandleKey(int key, int pressed) {
    return consoleInputCalls.handleKey ? consoleInputCalls.handleKey(key, pressed) : 1;
}
int consoleHandleChar(int character) {
    return consoleInputCalls.handleChar ? consoleInputCalls.handleChar(character) : character;
}
int consoleToggleKey() {
    return consoleInputCalls.toggleKey ? consoleInputCalls.toggleKey() : 0x29;
}
int consoleTakesInput() {
    return consoleInputCalls.takesInput ? consoleInputCalls.takesInput() : 0;
}

SDL_GameController* openController;
SDL_Joystick* openJoystick;
InputHotplugHandler hotplugHandler;

void closeDevices() {
    if (openController) SDL_GameControllerClose(openController);
    if (openJoystick) SDL_JoystickClose(openJoystick);
    openController = nullptr;
    openJoystick = nullptr;
}

void input_reset() {
    memset(input_keyRemap, 0, sizeof input_keyRemap);
    memset(input_keyState, 0, sizeof input_keyState);
    input_keyCallback = nullptr;
    memset(input_charQueue, 0, sizeof input_charQueue);
    input_charWrite = input_charRead = 0;
    input_mousePos = input_mouseDelta = InputPoint{};
    input_mouseButtons = 0;
    input_appActive = 1;
    input_mouseInWindow = 1;
    input_mouseActive = 0;
    input_grabWanted = 1;
    input_mouseGrabbed = 0;
    input_consumeWheel = 0;
    input_quitRequested = 0;
    input_dropFileCallback = nullptr;
    if (SDL_WasInit(SDL_INIT_JOYSTICK)) closeDevices();
    openController = nullptr;
    openJoystick = nullptr;
    hotplugHandler = nullptr;
    input_controllerFlags = 0;
    input_joystickCount = 0;
    input_axisCount = input_buttonCount = input_hatCount = 0;
    input_controllerDbLoaded = 0;
}
const TestResetHook resetHook(input_reset);

bool sdlAtLeast(int major, int minor, int patch) {
    SDL_version linked;
    SDL_GetVersion(&linked);
    return SDL_VERSIONNUM(linked.major, linked.minor, linked.patch) >= SDL_VERSIONNUM(major, minor, patch);
}

SDL_Window* programWindow() {
    return sdlayer_getWindow();
}

// The unshifted US-layout character of an engine key, 0 for none (for the console key's character).
int usCharacterOfKey(int key) {
    static constexpr struct {
        uint8_t scancode;
        char character;
    } symbols[] = {{44, ' '}, {45, '-'},  {46, '='}, {47, '['}, {48, ']'}, {49, '\\'},
                   {51, ';'}, {52, '\''}, {53, '`'}, {54, ','}, {55, '.'}, {56, '/'}};
    if (key <= 0) return 0;
    for (int scancode = 4; scancode <= 56; scancode++) {
        if (input_scancodeToKey[scancode] != key) continue;
        if (scancode <= 29) return 'a' + scancode - 4;
        if (scancode >= 30 && scancode <= 38) return '1' + scancode - 30;
        if (scancode == 39) return '0';
        for (const auto& symbol : symbols)
            if (symbol.scancode == scancode) return symbol.character;
    }
    return 0;
}

int shiftedCharacter(int symbol) {
    static constexpr uint8_t table[][2] = {
        {0x27, 0x22}, {0x2C, 0x3C}, {0x2D, 0x5F}, {0x2E, 0x3E}, {0x2F, 0x3F}, {0x30, 0x29}, {0x31, 0x21},
        {0x32, 0x40}, {0x33, 0x23}, {0x34, 0x24}, {0x35, 0x25}, {0x36, 0x5E}, {0x37, 0x26}, {0x38, 0x2A},
        {0x39, 0x28}, {0x3B, 0x3A}, {0x3D, 0x2B}, {0x5B, 0x7B}, {0x5C, 0x7C}, {0x5D, 0x7D}, {0x60, 0x7E}};
    for (const auto& row : table)
        if (row[0] == symbol) return row[1];
    return 0;
}

// A key passed on by the console: the key state and the key callback.
void passKey(int key, bool pressed) {
    const int stored = input_keyRemap[key];
    if (pressed) {
        if (input_keyState[stored]) return; // auto-repeat
        if (input_keyCallback) input_keyCallback(key, 1);
        input_keyState[stored] = 1;
    } else {
        // Pause stays down until the editor clears it.
        if (key == INPUT_KEY_PAUSE) return;
        input_keyState[stored] = 0;
        if (input_keyCallback) input_keyCallback(key, 0);
    }
}

void releaseAllKeys() {
    for (int key = 0; key < INPUT_KEY_COUNT; key++) {
        if (!input_keyState[input_keyRemap[key]]) continue;
        if (input_keyCallback) input_keyCallback(key, 0);
        input_keyState[input_keyRemap[key]] = 0;
    }
}

void handleKey(const SDL_KeyboardEvent& event) {
    const int scancode = event.keysym.scancode;
    if (scancode < 0 || scancode >= SDLAYER_SCANCODE_COUNT) return;
    const int key = input_scancodeToKey[scancode];
    const bool pressed = event.type == SDL_KEYDOWN;

    if (pressed && uint8_t(input_charWrite + 1) % INPUT_CHAR_QUEUE_SIZE != input_charRead) {
        const int consoleChar = usCharacterOfKey(consoleToggleKey());
        const int character = input_charForKey(scancode, event.keysym.sym, event.keysym.mod,
                                               SDL_IsTextInputActive() == SDL_TRUE, consoleChar);
        if (character && consoleHandleChar(character)) input_queueChar(uint8_t(character));
    }

    const int result = consoleHandleKey(key, pressed);
    if (result > 0)
        passKey(key, pressed);
    else if (result == -1)
        releaseAllKeys();
}

void handleWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_MOVED:
        if (fullscreen & 1) break;
        windowPosX = event.data1;
        windowPosY = event.data2;
        windowPosValid = 1;
        if (SDL_Window* window = programWindow()) {
            const int display = SDL_GetWindowDisplayIndex(window);
            if (display >= 0 && (display != r_displayindex || !sdlayer_modeListValid)) {
                r_displayindex = display;
                sdlayer_modeListValid = 0;
                sdlayer_listVideoModes(display);
            }
        }
        break;
    case SDL_WINDOWEVENT_RESIZED:
        if (fullscreen & 1) break;
        sdlayer_pendingResize[0] = event.data1 & ~1;
        sdlayer_pendingResize[1] = event.data2 & ~1;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        sdlayer_minimized = 1;
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
        sdlayer_minimized = 0;
        break;
    case SDL_WINDOWEVENT_ENTER:
    case SDL_WINDOWEVENT_LEAVE:
        input_mouseInWindow = event.event == SDL_WINDOWEVENT_ENTER;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: {
        const bool gained = event.event == SDL_WINDOWEVENT_FOCUS_GAINED;
        input_appActive = gained;
        if (input_mouseGrabbed && input_mouseActive) {
            if (SDL_Window* window = programWindow())
                SDL_SetWindowGrab(window, gained ? SDL_TRUE : SDL_FALSE);
            SDL_SetRelativeMouseMode(gained ? SDL_TRUE : SDL_FALSE);
        }
        break;
    }
    default:
        break;
    }
}

void handleTextInput(const SDL_TextInputEvent& event) {
    const int consoleChar = usCharacterOfKey(consoleToggleKey());
    for (size_t i = 0; i < sizeof event.text && event.text[i]; i++) {
        const uint8_t character = uint8_t(event.text[i]);
        if (character == consoleChar) continue;
        if (consoleHandleChar(character)) input_queueChar(character);
    }
}

constexpr int mouseButtonBits[] = {
    0, INPUT_MOUSE_LEFT, INPUT_MOUSE_MIDDLE, INPUT_MOUSE_RIGHT, INPUT_MOUSE_X1, INPUT_MOUSE_X2};

} // namespace

void input_registerCalls() {
    platformCalls.releaseInput = sdlayer_releaseInput;
    inputCalls.grabWanted = [] { return int(input_grabWanted); };
    inputCalls.setGrab = input_setGrab;
    inputCalls.clearMouseButtons = [] { input_mouseButtons = 0; };
    inputCalls.clearCharQueue = input_clearChars;
    inputCalls.identityKeyRemap = input_identityKeyRemap;
    inputCalls.grabbed = [] { return int(input_mouseGrabbed); };
    inputCalls.clearMouseMotion = [] { input_mouseDelta = InputPoint{}; };
}

int input_charForKey(int scancode, int keycode, int modifiers, bool textInputActive, int consoleChar) {
    switch (keycode) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_ESCAPE:
        return 27;
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    default:
        break;
    }
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z &&
        (modifiers & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == KMOD_LCTRL)
        return scancode - 3;
    if (keycode == consoleChar || textInputActive) return 0;

    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    if (keycode >= 'a' && keycode <= 'z') {
        const bool caps = (modifiers & KMOD_CAPS) != 0;
        return shift != caps ? keycode - 'a' + 'A' : keycode;
    }
    switch (keycode) {
    case SDLK_KP_DIVIDE:
        return 0x2F;
    case SDLK_KP_MULTIPLY:
        return 0x2A;
    case SDLK_KP_MINUS:
        return 0x2D;
    case SDLK_KP_PLUS:
        return 0x2B;
    default:
        break;
    }
    if (shift) {
        if (int shifted = shiftedCharacter(keycode)) return shifted;
    } else if (modifiers & KMOD_NUM) {
        if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9) return '1' + (keycode - SDLK_KP_1);
        if (keycode == SDLK_KP_0) return '0';
        if (keycode == SDLK_KP_PERIOD) return 0x2E;
        if (keycode == SDLK_KP_COMMA) return 0x2C;
    }
    return keycode >= 0 && keycode < 128 ? keycode : 0;
}

bool input_queueChar(uint8_t character) {
    const uint8_t next = uint8_t((input_charWrite + 1) % INPUT_CHAR_QUEUE_SIZE);
    if (next == input_charRead) return false;
    input_charQueue[input_charWrite] = character;
    input_charWrite = next;
    return true;
}

int input_readChar() {
    if (input_charRead == input_charWrite) return 0;
    const int character = input_charQueue[input_charRead];
    input_charRead = uint8_t((input_charRead + 1) % INPUT_CHAR_QUEUE_SIZE);
    return character;
}

void input_clearChars() {
    memset(input_charQueue, 0, sizeof input_charQueue);
    input_charWrite = input_charRead = 0;
}

void input_readMouseDelta(int32_t* x, int32_t* y) {
    if (input_mouseActive == 1 && input_mouseGrabbed && input_appActive) {
        *x = input_mouseDelta.x;
        *y = input_mouseDelta.y;
        input_mouseDelta = InputPoint{};
    } else {
        *x = 0;
        *y = 0;
    }
}

int32_t input_readMouseButtons() {
    if (input_mouseActive == 1 && input_appActive && input_mouseInWindow && !consoleTakesInput())
        return input_mouseButtons;
    return 0;
}

void input_identityKeyRemap() {
    for (int key = 0; key < INPUT_KEY_COUNT; key++)
        if (input_keyRemap[key] == 0) input_keyRemap[key] = uint8_t(key);
}

int sdlayer_pumpEvents() {
    if (input_consumeWheel && input_mouseActive) {
        if (consoleInputCalls.scrollWheel) consoleInputCalls.scrollWheel();
        input_mouseButtons &= ~(INPUT_MOUSE_WHEEL_UP | INPUT_MOUSE_WHEEL_DOWN);
    }
    if ((input_mouseButtons & INPUT_MOUSE_RIGHT) && consoleTakesInput() && SDL_HasClipboardText()) {
        if (char* text = SDL_GetClipboardText()) {
            if (consoleInputCalls.pasteClipboard) consoleInputCalls.pasteClipboard(text);
            SDL_free(text);
        }
    }

    bool quit = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            input_quitRequested = 1;
            quit = true;
            break;
        case SDL_WINDOWEVENT:
            handleWindowEvent(event.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            handleKey(event.key);
            break;
        case SDL_TEXTINPUT:
            handleTextInput(event.text);
            break;
        case SDL_MOUSEMOTION:
            input_mousePos = InputPoint{event.motion.x, event.motion.y};
            if (input_appActive && input_mouseGrabbed) {
                input_mouseDelta.x += event.motion.xrel;
                input_mouseDelta.y += event.motion.yrel;
            }
            break;
        case SDL_JOYBALLMOTION:
            if (input_appActive && input_mouseGrabbed) {
                input_mouseDelta.x += event.jball.xrel;
                input_mouseDelta.y += event.jball.yrel;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.button >= 1 && event.button.button <= 5) {
                const int bit = mouseButtonBits[event.button.button];
                if (event.type == SDL_MOUSEBUTTONDOWN)
                    input_mouseButtons |= bit;
                else
                    input_mouseButtons &= ~bit;
            }
            break;
        case SDL_MOUSEWHEEL:
            if (event.wheel.y > 0) input_mouseButtons |= INPUT_MOUSE_WHEEL_UP;
            if (event.wheel.y < 0) input_mouseButtons |= INPUT_MOUSE_WHEEL_DOWN;
            break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            if (hotplugHandler && SDL_NumJoysticks() != input_joystickCount) hotplugHandler();
            break;
        case SDL_DROPFILE:
            if (input_dropFileCallback && event.drop.file) input_dropFileCallback(event.drop.file);
            SDL_free(event.drop.file);
            break;
        default:
            break;
        }
    }

    input_consumeWheel = 0;
    timer_update();

    if (!frameBuffer && (sdlayer_pendingResize[0] || sdlayer_pendingResize[1])) {
        const int width = sdlayer_pendingResize[0], height = sdlayer_pendingResize[1];
        sdlayer_pendingResize[0] = sdlayer_pendingResize[1] = 0;
        const int modeTag = videoCalls.modeTag ? videoCalls.modeTag() : 0;
        if (modeTag == 200) {
            if (platformCalls.switchTo3d)
                platformCalls.switchTo3d(fullscreen, width, height, bpp, upscalefactor);
        } else if (platformCalls.switchTo2d) {
            platformCalls.switchTo2d(fullscreen, width, height, upscalefactor);
        }
    }

    if (gtkloader_ready) startupwindow_pumpEvents();
    return quit ? -1 : 0;
}

// ---- mouse ----

void input_setGrab(int wanted) {
    wanted = wanted ? 1 : 0;
    if (wanted == input_mouseGrabbed) return;
    input_mouseDelta = InputPoint{};
    if (input_appActive && input_mouseActive) {
        if (SDL_Window* window = programWindow()) SDL_SetWindowGrab(window, wanted ? SDL_TRUE : SDL_FALSE);
        if (SDL_SetRelativeMouseMode(wanted ? SDL_TRUE : SDL_FALSE) == 0)
            input_mouseGrabbed = uint8_t(wanted);
    } else {
        input_mouseGrabbed = uint8_t(wanted);
    }
}

void sdlayer_initMouse() {
    input_mouseActive = input_grabWanted;
    input_setGrab(input_grabWanted);
}

void sdlayer_setMouseCapture(int mode) {
    if (!(mode & 2)) {
        input_setGrab((mode & 0xFF) != 0);
        input_grabWanted = input_mouseGrabbed;
    }
    SDL_ShowCursor(consoleTakesInput() ? SDL_ENABLE : SDL_DISABLE);
}

void sdlayer_releaseInput() {
    if (input_mouseGrabbed) {
        input_mouseDelta = InputPoint{};
        if (input_appActive && input_mouseActive) {
            if (SDL_Window* window = programWindow()) SDL_SetWindowGrab(window, SDL_FALSE);
            if (SDL_SetRelativeMouseMode(SDL_FALSE) == 0) input_mouseGrabbed = 0;
        } else {
            input_mouseGrabbed = 0;
        }
    } else {
        input_mouseGrabbed = 0;
    }
    input_mouseActive = 0;
    closeDevices();
}

// ---- controllers ----

int sdlayer_initInput(InputHotplugHandler hotplug) {
    input_registerCalls();
    if (hotplug) hotplugHandler = hotplug;
    input_mouseGrabbed = 0;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) sdlayer_initControllers();
    if (sdlAtLeast(2, 0, 9) && (input_controllerFlags & INPUT_CONTROLLER_HAS_RUMBLE))
        LOG_F(LOG_INPT, "Controller supports rumble.");
    return 0;
}

namespace {
void loadControllerDatabase() {
    if (input_controllerDbLoaded) return;
    const VfsHandle handle = vfs_open("gamecontrollerdb.txt", 0);
    if (handle < 0) return;
    const int32_t length = vfs_length(handle);
    if (length <= 0) {
        vfs_close(handle);
        return;
    }
    char* text = static_cast<char*>(memory_alloc(size_t(length) + 1));
    const int32_t got = vfs_read(handle, text, length);
    vfs_close(handle);
    if (got != length) {
        memory_free(text);
        return;
    }
    text[length] = '\0';
    SDL_RWops* stream = SDL_RWFromConstMem(text, length);
    const int added = stream ? SDL_GameControllerAddMappingsFromRW(stream, 1) : -1;
    memory_free(text);
    if (added < 0) {
        LOG_F(LOG_ERROR, "Failed loading game controller database: %s.", SDL_GetError());
        return;
    }
    LOG_F(LOG_INPT, "Loaded game controller database.");
    input_controllerDbLoaded = 1;
}

bool deviceHasRumble() {
    if (sdlAtLeast(2, 0, 18)) {
        if (openController) return SDL_GameControllerHasRumble(openController);
        return openJoystick && SDL_JoystickHasRumble(openJoystick);
    }
    if (!sdlAtLeast(2, 0, 9)) return false;
    if (openController) return SDL_GameControllerRumble(openController, 0xFFFF, 0xFFFF, 1) == 0;
    return openJoystick && SDL_JoystickRumble(openJoystick, 0xFFFF, 0xFFFF, 1) == 0;
}
} // namespace

void sdlayer_initControllers() {
    closeDevices();
    input_controllerFlags = 0;
    input_axisCount = input_buttonCount = input_hatCount = 0;
    input_joystickCount = SDL_NumJoysticks();
    if (input_joystickCount <= 0) {
        LOG_F(LOG_INPT, "No game controllers found.");
        return;
    }
    LOG_F(LOG_INFO, "Game controllers:");
    for (int i = 0; i < input_joystickCount; i++) {
        const char* name =
            SDL_IsGameController(i) ? SDL_GameControllerNameForIndex(i) : SDL_JoystickNameForIndex(i);
        LOG_F(LOG_INFO, "  %d. %.127s", i + 1, name ? name : "");
    }

    for (int i = 0; i < input_joystickCount && !openController; i++)
        openController = SDL_GameControllerOpen(i);
    if (openController) {
        const char* name = SDL_GameControllerName(openController);
        char description[320];
        if (sdlAtLeast(2, 0, 14)) {
            const char* serial = SDL_GameControllerGetSerial(openController);
            snprintf(description, sizeof description, "%s [%s]", name ? name : "", serial ? serial : "");
        } else {
            snprintf(description, sizeof description, "%s", name ? name : "");
        }
        LOG_F(LOG_INFO, "Using controller: %s.", description);
        input_controllerFlags = INPUT_CONTROLLER_IS_GAMECONTROLLER;
        if (sdlAtLeast(2, 0, 14)) {
            for (int axis = 0; axis <= 5; axis++)
                if (SDL_GameControllerHasAxis(openController, SDL_GameControllerAxis(axis)))
                    input_axisCount = axis + 1;
            for (int button = 0; button <= 20; button++)
                if (SDL_GameControllerHasButton(openController, SDL_GameControllerButton(button)))
                    input_buttonCount = button + 1;
        } else {
            input_axisCount = 6;
            input_buttonCount = 21;
        }
        loadControllerDatabase();
    } else {
        int index = -1;
        for (int i = 0; i < input_joystickCount && !openJoystick; i++) {
            openJoystick = SDL_JoystickOpen(i);
            if (openJoystick) index = i;
        }
        if (!openJoystick) {
            LOG_F(LOG_INFO, "No controllers are usable.");
            return;
        }
        const char* name = SDL_JoystickName(openJoystick);
        LOG_F(LOG_INFO, "Using joystick: %s", name ? name : "");
        input_axisCount = std::min(SDL_JoystickNumAxes(openJoystick), 9);
        input_buttonCount = std::min(SDL_JoystickNumButtons(openJoystick), 32);
        input_hatCount = std::min(SDL_JoystickNumHats(openJoystick), (36 - input_buttonCount) / 4);
        LOG_F(LOG_INFO, "Joystick %d has %d axes, %d buttons, %d hats, and %d balls.", index + 1,
              input_axisCount, input_buttonCount, input_hatCount, SDL_JoystickNumBalls(openJoystick));
        SDL_JoystickEventState(SDL_ENABLE);
    }
    if (deviceHasRumble()) input_controllerFlags |= INPUT_CONTROLLER_HAS_RUMBLE;
}
