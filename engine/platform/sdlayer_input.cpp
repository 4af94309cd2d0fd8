// The event pump, controllers and the mouse.
#include "engine/platform/sdlayer_input.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs.h"
#include "engine/platform/gtkloader.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/startupwindow.h"
#include "engine/platform/timer.h"

#include <SDL.h>

#include <algorithm>
#include <bitset>
#include <cstdio>

// Optional source of events. The pump calls it with 0 before reading the queue; the two wait
// functions call it with 1, and a nonzero result then keeps them from blocking.
SdlayerEventFeed sdlayer_eventFeed;

namespace {

// The open device and the hotplug handler.
struct InputDevices {
    // At most one of the two devices is open: sdlayer_initControllers tries a plain joystick only
    // when no game controller could be opened.
    SDL_GameController* openController = nullptr;
    SDL_Joystick* openJoystick = nullptr;
    // Called by the pump when the number of devices changes. Set by sdlayer_initInput, where a
    // null argument keeps the earlier handler.
    InputHotplugHandler hotplugHandler = nullptr;
};
InputDevices devices;
// Whether the last key event was a held key's auto-repeat: the text input that follows it is its text.
bool lastPressRepeated;
// Whether the last key event was dropped as the auto-repeat of a key held over from a question: the text
// input that follows it goes with it.
bool lastPressDropped;

// Clears both pointers after closing, so it may be called repeatedly: on a rescan, on release and
// on reset.
void closeDevices() {
    if (devices.openController) SDL_GameControllerClose(devices.openController);
    if (devices.openJoystick) SDL_JoystickClose(devices.openJoystick);
    devices.openController = nullptr;
    devices.openJoystick = nullptr;
}

void sdlayer_input_reset() {
    // Once the joystick subsystem is down its handles can no longer be closed, so they are only
    // forgotten below.
    if (SDL_WasInit(SDL_INIT_JOYSTICK)) closeDevices();
    devices = {};
    sdlayer_eventFeed = nullptr;
    lastPressRepeated = false;
    lastPressDropped = false;
}
const TestResetHook resetHook(sdlayer_input_reset);

// The console sees every key and character first; without one, everything goes to the program.
int consoleHandleKey(int key, int pressed) {
    // The result steers handleKey: above 0 the key goes on to the program, -1 releases every key
    // that is down, and anything else means the console kept it.
    return consoleInputCalls.handleKey ? consoleInputCalls.handleKey(key, pressed) : 1;
}
int consoleHandleChar(int character) {
    // A result of 0 means the console took the character.
    return consoleInputCalls.handleChar ? consoleInputCalls.handleChar(character) : character;
}
int consoleToggleKey() {
    // Without a console the toggle key is 0x29, which the key table assigns to scan code 53, so
    // usCharacterOfKey turns it into a backquote.
    return consoleInputCalls.toggleKey ? consoleInputCalls.toggleKey() : 0x29;
}
int consoleTakesInput() {
    return consoleInputCalls.takesInput ? consoleInputCalls.takesInput() : 0;
}

// Asks the SDL that is running, which may be older or newer than the headers, before a newer
// function is relied on.
bool sdlAtLeast(int major, int minor, int patch) {
    SDL_version linked;
    SDL_GetVersion(&linked);
    return SDL_VERSIONNUM(linked.major, linked.minor, linked.patch) >= SDL_VERSIONNUM(major, minor, patch);
}

// The unshifted US-layout character of an engine key, 0 for none (for the console key's character).
int usCharacterOfKey(int key) {
    // The keys in the searched range that lie outside the letter and digit runs. Keys without a
    // character, such as scan code 40 (Enter), are left out and end in 0.
    static constexpr struct {
        uint8_t scancode;
        char character;
    } symbols[] = {{44, ' '}, {45, '-'},  {46, '='}, {47, '['}, {48, ']'}, {49, '\\'},
                   {51, ';'}, {52, '\''}, {53, '`'}, {54, ','}, {55, '.'}, {56, '/'}};
    // Scan codes without a key also hold 0 in the table, so 0 cannot name a key.
    if (key <= 0) return 0;
    for (int scancode = 4; scancode <= 56; scancode++) {
        if (input_scancodeToKey[scancode] != key) continue;
        // Letters follow each other from scan code 4, so key 0x1E, found at 4, gives 'a' and key
        // 0x2C, found at 29, gives 'z'.
        if (scancode <= 29) return 'a' + scancode - 4;
        if (scancode >= 30 && scancode <= 38) return '1' + scancode - 30;
        // Zero comes after nine in SDL's order, so it does not fit the formula for 1 to 9.
        if (scancode == 39) return '0';
        for (const auto& symbol : symbols)
            if (symbol.scancode == scancode) return symbol.character;
    }
    return 0;
}

// The keys whose press reached the program during the current pump (by engine key number).
std::bitset<256> keysDownThisPump;
// A key passed on by the console: the key state and the key callback. A fresh press (not the
// auto-repeat of a held key) is numbered for the questions, also when the key's state is still set.
void passKey(int key, bool pressed, bool autoRepeat) {
    // The state arrays are indexed by the remapped key, while the callback and keysDownThisPump
    // use the key before remapping.
    const int stored = input_keyRemap[key];
    if (pressed) {
        // Stands before the state test, so a new press gets its number even when the program never
        // saw the key go up.
        if (!autoRepeat) input_keyPressedAt[stored] = ++input_pressCount;
        if (input_keyState[stored]) return; // auto-repeat
        if (input_keyCallback) input_keyCallback(key, 1);
        input_keyState[stored] = 1;
        // Makes the pump hold back this key's release until its next call. It is set only for a
        // press that changed the state, so a press kept by the console delays nothing.
        keysDownThisPump[key & 0xFF] = true;
    } else {
        // Pause stays down until the editor clears it.
        if (key == INPUT_KEY_PAUSE) return;
        // On release the state is cleared before the callback runs; on a press the callback comes
        // first. A callback that reads the key's state therefore finds it up both times.
        input_keyState[stored] = 0;
        if (input_keyCallback) input_keyCallback(key, 0);
    }
}

// Used when the console answers -1. Unlike passKey it also releases Pause.
void releaseAllKeys() {
    for (int key = 0; key < INPUT_KEY_COUNT; key++) {
        // When two keys are remapped to the same one, the first clears the shared state, so the
        // callback runs once for the pair.
        if (!input_keyState[input_keyRemap[key]]) continue;
        if (input_keyCallback) input_keyCallback(key, 0);
        input_keyState[input_keyRemap[key]] = 0;
    }
}

void handleKey(const SDL_KeyboardEvent& event) {
    const int scancode = event.keysym.scancode;
    // The scan code indexes input_scancodeToKey, so values outside the table stop here.
    if (scancode < 0 || scancode >= INPUT_SCANCODE_COUNT) return;
    // A scan code without an entry becomes key 0 and still goes through the steps below.
    const int key = input_scancodeToKey[scancode];
    const bool pressed = event.type == SDL_KEYDOWN;
    const bool autoRepeat = pressed && event.repeat != 0;
    // Recorded before any return below, because the text input event that belongs to this press
    // arrives separately and handleTextInput needs to know whether it is a repeat.
    lastPressRepeated = autoRepeat;
    // A key held over from a question acts again only once let go and pressed anew.
    const int stored = input_keyRemap[key];
    lastPressDropped = autoRepeat && input_keyHeldOver[stored];
    if (lastPressDropped) return;
    // Any event that gets this far, a release or a fresh press, ends the held-over state.
    input_keyHeldOver[stored] = 0;
    // Follows the physical key even when the console keeps the event; input_keyState changes only
    // for keys that are passed on.
    input_keyHeld[stored] = pressed;

    // The queue is full when the next write position equals the read position, which leaves one
    // slot unused so that full and empty differ. When it is full the character is skipped, and the
    // console is not offered it either, but the key itself is still handled below.
    if (pressed && uint8_t(input_charWrite + 1) % INPUT_CHAR_QUEUE_SIZE != input_charRead) {
        const int consoleChar = usCharacterOfKey(consoleToggleKey());
        // Gets the text input state because, while text input is on, SDL also delivers typed
        // characters as SDL_TEXTINPUT events, which handleTextInput queues.
        const int character = input_charForKey(scancode, event.keysym.sym, event.keysym.mod,
                                               SDL_IsTextInputActive() == SDL_TRUE, consoleChar);
        if (character && consoleHandleChar(character)) input_queueChar(uint8_t(character), autoRepeat);
    }

    // The console has been offered the character by now; the key follows as a separate question
    // with its own answer.
    const int result = consoleHandleKey(key, pressed);
    if (result > 0)
        passKey(key, pressed, autoRepeat);
    else if (result == -1)
        releaseAllKeys();
}

void handleWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_MOVED:
        // Bit 0 of fullscreen keeps the stored position at that of the window, not of the full
        // screen.
        if (fullscreen & 1) break;
        windowPosX = event.data1;
        windowPosY = event.data2;
        windowPosValid = 1;
        if (SDL_Window* window = sdlayer_getWindow()) {
            const int display = SDL_GetWindowDisplayIndex(window);
            // The mode list belongs to one display, so it is listed again when the window lands on
            // another display or the list is already invalid. A negative index is SDL's error
            // result and changes nothing.
            if (display >= 0 && (display != r_displayindex || !sdlayer_modeListValid)) {
                r_displayindex = display;
                sdlayer_modeListValid = 0;
                sdlayer_listVideoModes(display);
            }
        }
        break;
    case SDL_WINDOWEVENT_RESIZED:
        if (fullscreen & 1) break;
        // Clearing the lowest bit rounds down to an even size: 801 becomes 800. The size is only
        // noted here and applied by the pump after the queue is read, so a drag that sends many
        // sizes causes one mode switch, with the last size.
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
        // Only SDL's grab follows the focus. input_mouseGrabbed keeps its value while the window
        // is in the background, so the grab comes back when the focus does.
        if (input_mouseGrabbed && input_mouseActive) {
            if (SDL_Window* window = sdlayer_getWindow())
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
    // The press was ignored, so its text has to go as well. The flag is used up here and does not
    // affect later text.
    if (lastPressDropped) {
        lastPressDropped = false;
        return;
    }
    const int consoleChar = usCharacterOfKey(consoleToggleKey());
    // The array has a fixed size, so the loop stops at its end or at the NUL. SDL sends UTF-8, and
    // each byte is offered and queued by itself: a character of two bytes makes two entries.
    for (size_t i = 0; i < sizeof event.text && event.text[i]; i++) {
        const uint8_t character = uint8_t(event.text[i]);
        // The key that toggles the console must not type its own character. If that key has no
        // character, consoleChar is 0 and nothing matches, since the loop ends at a zero byte.
        if (character == consoleChar) continue;
        if (consoleHandleChar(character)) input_queueChar(character, lastPressRepeated);
    }
    // Text that follows no key press (an input method's) is typed, not repeated.
    lastPressRepeated = false;
}

// Indexed by SDL's button number, which starts at 1 and counts left, middle, right; entry 0 is a
// filler.
constexpr int mouseButtonBits[] = {
    0, INPUT_MOUSE_LEFT, INPUT_MOUSE_MIDDLE, INPUT_MOUSE_RIGHT, INPUT_MOUSE_X1, INPUT_MOUSE_X2};

} // namespace

int sdlayer_pumpEvents() {
    // Runs before the queue is read, so events it pushes are handled in this same call.
    if (sdlayer_eventFeed) sdlayer_eventFeed(0);
    // SDL reports wheel steps but no wheel release, so the wheel bits stay set until
    // input_consumeWheel asks for them to be cleared. The console sees them before they go.
    if (input_consumeWheel && input_mouseActive) {
        if (consoleInputCalls.scrollWheel) consoleInputCalls.scrollWheel();
        input_mouseButtons &= ~(INPUT_MOUSE_WHEEL_UP | INPUT_MOUSE_WHEEL_DOWN);
    }
    if ((input_mouseButtons & INPUT_MOUSE_RIGHT) && consoleTakesInput() && SDL_HasClipboardText()) {
        if (char* text = SDL_GetClipboardText()) {
            if (consoleInputCalls.pasteClipboard) consoleInputCalls.pasteClipboard(text);
            // SDL hands over an allocated copy of the clipboard text, which has to be released
            // with SDL_free.
            SDL_free(text);
        }
    }

    bool quit = false;
    // A key or button pressed and released between two pumps would be up again before the loop looks:
    // its release waits in the queue for the next pump, so even a tap is seen down for one pass.
    keysDownThisPump.reset();
    uint32_t buttonsPressedNow = 0;
    SDL_Event event;
    // Events are looked at first and removed only by SDL_GETEVENT below, so a release that must
    // wait stays at the head of the queue. New events are collected only when the queue is empty,
    // so whatever the last call left behind is handled first and order is kept.
    while (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0 ||
           (SDL_PumpEvents(), SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)) {
        // For a quick tap of scan code 4, the press sets the bit of key 0x1E and the release then
        // ends the loop. The next call clears the bits and takes the release. The unsigned
        // comparison also rejects negative scan codes.
        if (event.type == SDL_KEYUP && unsigned(event.key.keysym.scancode) < INPUT_SCANCODE_COUNT &&
            keysDownThisPump[input_scancodeToKey[event.key.keysym.scancode] & 0xFF])
            break;
        // The same delay for mouse buttons. The limit of 32 keeps the shift within the 32-bit
        // mask.
        if (event.type == SDL_MOUSEBUTTONUP && event.button.button < 32 &&
            (buttonsPressedNow & (1u << event.button.button)))
            break;
        if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) break;
        if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button < 32)
            buttonsPressedNow |= 1u << event.button.button;
        switch (event.type) {
        case SDL_QUIT:
            // This flag stays set after the call, while the result of -1 reports only a quit seen
            // in this one.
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
            // The position is updated on every motion event; movement is added up only while the
            // program has the focus and the grab.
            input_mousePos = InputPoint{event.motion.x, event.motion.y};
            if (input_appActive && input_mouseGrabbed) {
                // Added and not assigned, because one call can handle many motion events.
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
            // Keeps the index within mouseButtonBits; buttons with higher numbers change nothing.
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
            // SDL also announces devices that were present when the subsystem started. Comparing
            // with the count from the last scan keeps those announcements from causing another
            // one.
            if (devices.hotplugHandler && SDL_NumJoysticks() != input_joystickCount) devices.hotplugHandler();
            break;
        case SDL_DROPFILE:
            if (input_dropFileCallback && event.drop.file) input_dropFileCallback(event.drop.file);
            // SDL allocated the path and the receiver frees it. This happens right after the
            // callback, which must copy the path if it wants to keep it.
            SDL_free(event.drop.file);
            break;
        default:
            break;
        }
    }

    // Cleared even when the mouse was inactive, so a request to consume the wheel lasts for one
    // call only.
    input_consumeWheel = 0;
    timer_update();

    // While frameBuffer is set the noted size simply waits for a later call.
    if (!frameBuffer && (sdlayer_pendingResize[0] || sdlayer_pendingResize[1])) {
        const int width = sdlayer_pendingResize[0], height = sdlayer_pendingResize[1];
        // Cleared before the switch, so the same request is not applied twice if the switch leads
        // back into the pump.
        sdlayer_pendingResize[0] = sdlayer_pendingResize[1] = 0;
        // Without the hook the tag is 0, which selects the 2D switch.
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

// Returns 1 when an event is queued, without removing it; sdlayer_pumpEvents does the reading. The
// result is 0 on a timeout, when SDL events are not running, and when only the feed reported
// something.
int sdlayer_waitForEvent(int32_t timeoutMs) {
    const bool fed = sdlayer_eventFeed && sdlayer_eventFeed(1) != 0;
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return 0;
    // With a null array SDL only counts what is queued, so this neither waits nor collects new
    // events.
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return 1;
    // After a nonzero answer from the feed the caller gets control back at once instead of
    // sleeping through the timeout.
    if (timeoutMs <= 0 || fed) return 0;
    return SDL_WaitEventTimeout(nullptr, timeoutMs) ? 1 : 0;
}

// Has no time limit. Unlike sdlayer_waitForEvent it returns 1 when the feed reported something; 0
// means that events are not running or that SDL's wait failed.
int sdlayer_waitForAnyEvent() {
    const bool fed = sdlayer_eventFeed && sdlayer_eventFeed(1) != 0;
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return 0;
    if (fed) return 1;
    // A null event leaves the one that arrived in the queue for the pump.
    return SDL_WaitEvent(nullptr) ? 1 : 0;
}

void sdlayer_initMouse() {
    input_mouseActive = input_grabWanted;
    input_setGrab(input_grabWanted);
}

void sdlayer_setMouseCapture(int mode) {
    // Mode 0 releases the mouse and mode 1 grabs it. With bit 1 set, as in mode 2, the grab is
    // left alone and only the cursor is brought up to date.
    if (!(mode & 2)) {
        input_setGrab((mode & 0xFF) != 0);
        // Remembers the grab state after the call, not the one asked for; sdlayer_initMouse uses
        // it later.
        input_grabWanted = input_mouseGrabbed;
    }
    // The cursor is visible only while the console takes input.
    SDL_ShowCursor(consoleTakesInput() ? SDL_ENABLE : SDL_DISABLE);
}

void sdlayer_releaseInput() {
    if (input_mouseGrabbed) {
        input_mouseDelta = InputPoint{};
        // SDL's own grab is in force only with the focus and an active mouse, because
        // handleWindowEvent lifts it when the focus is lost. Otherwise clearing the flag is
        // enough.
        if (input_appActive && input_mouseActive) {
            if (SDL_Window* window = sdlayer_getWindow()) SDL_SetWindowGrab(window, SDL_FALSE);
            // If SDL refuses to leave relative mode, the flag stays set and still matches the real
            // state.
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
    if (hotplug) devices.hotplugHandler = hotplug;
    input_mouseGrabbed = 0;
    // Starting the controller subsystem also starts the joystick one. A failure only means that no
    // scan takes place; the function still returns 0.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) sdlayer_initControllers();
    if (sdlAtLeast(2, 0, 9) && (input_controllerFlags & INPUT_CONTROLLER_HAS_RUMBLE))
        LOG_F(LOG_INPT, "Controller supports rumble.");
    return 0;
}

namespace {
void loadControllerDatabase() {
    // The flag is set only after a successful load, so a missing or unreadable file is tried again
    // at the next scan.
    if (input_controllerDbLoaded) return;
    const VfsHandle handle = vfs_open("gamecontrollerdb.txt", 0);
    if (handle < 0) return;
    const int32_t length = vfs_length(handle);
    if (length <= 0) {
        vfs_close(handle);
        return;
    }
    // One byte more than the file, for the NUL added after reading.
    char* text = static_cast<char*>(memory_alloc(size_t(length) + 1));
    const int32_t got = vfs_read(handle, text, length);
    vfs_close(handle);
    if (got != length) {
        memory_free(text);
        return;
    }
    text[length] = '\0';
    SDL_RWops* stream = SDL_RWFromConstMem(text, length);
    // The 1 makes SDL close the stream, so it needs no clean-up here. A stream that could not be
    // made counts as a failed load.
    const int added = stream ? SDL_GameControllerAddMappingsFromRW(stream, 1) : -1;
    // SDL has parsed the mappings and closed the stream, so nothing reads the buffer any more.
    memory_free(text);
    if (added < 0) {
        LOG_F(LOG_ERROR, "Failed loading game controller database: %s.", SDL_GetError());
        return;
    }
    LOG_F(LOG_INPT, "Loaded game controller database.");
    input_controllerDbLoaded = 1;
}

// From 2.0.18 SDL can be asked directly. From 2.0.9 the only test is to try: a full-strength
// rumble of one millisecond that returns 0 means the device supports it. Before 2.0.9 the answer
// is no.
bool deviceHasRumble() {
    if (sdlAtLeast(2, 0, 18)) {
        if (devices.openController) return SDL_GameControllerHasRumble(devices.openController);
        return devices.openJoystick && SDL_JoystickHasRumble(devices.openJoystick);
    }
    if (!sdlAtLeast(2, 0, 9)) return false;
    if (devices.openController)
        return SDL_GameControllerRumble(devices.openController, 0xFFFF, 0xFFFF, 1) == 0;
    return devices.openJoystick && SDL_JoystickRumble(devices.openJoystick, 0xFFFF, 0xFFFF, 1) == 0;
}
} // namespace

void sdlayer_initControllers() {
    // A rescan starts from nothing: the old device is closed and all counts are zeroed, so the
    // early returns below leave no stale values.
    closeDevices();
    input_controllerFlags = 0;
    input_axisCount = input_buttonCount = input_hatCount = 0;
    // Also the number the pump compares with on a hotplug event. SDL returns a negative value on
    // error, which is treated as having no devices.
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

    // Takes the first device that opens as a game controller; the others are only listed.
    for (int i = 0; i < input_joystickCount && !devices.openController; i++)
        devices.openController = SDL_GameControllerOpen(i);
    if (devices.openController) {
        const char* name = SDL_GameControllerName(devices.openController);
        char description[320];
        if (sdlAtLeast(2, 0, 14)) {
            // Serial numbers can be asked for from 2.0.14 on, and a device without one gives null,
            // printed as empty brackets.
            const char* serial = SDL_GameControllerGetSerial(devices.openController);
            snprintf(description, sizeof description, "%s [%s]", name ? name : "", serial ? serial : "");
        } else {
            snprintf(description, sizeof description, "%s", name ? name : "");
        }
        LOG_F(LOG_INFO, "Using controller: %s.", description);
        input_controllerFlags = INPUT_CONTROLLER_IS_GAMECONTROLLER;
        if (sdlAtLeast(2, 0, 14)) {
            // Keeps the highest number present plus one, not how many there are: with axes 0, 1
            // and 4 the count is 5. A loop up to the count thus reaches every axis, and may pass
            // numbers the device lacks.
            for (int axis = 0; axis <= 5; axis++)
                if (SDL_GameControllerHasAxis(devices.openController, SDL_GameControllerAxis(axis)))
                    input_axisCount = axis + 1;
            for (int button = 0; button <= 20; button++)
                if (SDL_GameControllerHasButton(devices.openController, SDL_GameControllerButton(button)))
                    input_buttonCount = button + 1;
        } else {
            // Older versions cannot say which parts exist, so the full ranges of the loops above,
            // 0 to 5 and 0 to 20, are assumed.
            input_axisCount = 6;
            input_buttonCount = 21;
        }
        loadControllerDatabase();
    } else {
        int index = -1;
        for (int i = 0; i < input_joystickCount && !devices.openJoystick; i++) {
            devices.openJoystick = SDL_JoystickOpen(i);
            if (devices.openJoystick) index = i;
        }
        if (!devices.openJoystick) {
            LOG_F(LOG_INFO, "No controllers are usable.");
            return;
        }
        const char* name = SDL_JoystickName(devices.openJoystick);
        LOG_F(LOG_INFO, "Using joystick: %s", name ? name : "");
        input_axisCount = std::min(SDL_JoystickNumAxes(devices.openJoystick), 9);
        input_buttonCount = std::min(SDL_JoystickNumButtons(devices.openJoystick), 32);
        // A hat takes four places, one for each direction, and shares 36 places with the buttons.
        // With 32 buttons there is room for (36 - 32) / 4 = 1 hat, with 10 buttons for 6. The
        // buttons must be limited first, or the result could be negative.
        input_hatCount = std::min(SDL_JoystickNumHats(devices.openJoystick), (36 - input_buttonCount) / 4);
        LOG_F(LOG_INFO, "Joystick %d has %d axes, %d buttons, %d hats, and %d balls.", index + 1,
              input_axisCount, input_buttonCount, input_hatCount, SDL_JoystickNumBalls(devices.openJoystick));
        // Makes SDL deliver this joystick's changes as events.
        SDL_JoystickEventState(SDL_ENABLE);
    }
    // Needs the open device and the flags set above, so it comes last for both kinds;
    // sdlayer_initInput reads the bit afterwards.
    if (deviceHasRumble()) input_controllerFlags |= INPUT_CONTROLLER_HAS_RUMBLE;
}
