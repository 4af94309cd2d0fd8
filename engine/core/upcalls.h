#pragma once

// Calls from the engine into layers above it (and into engine modules that are built later), through
// tables of function pointers that those layers fill at start-up. An empty entry means the layer is
// not there: every caller checks the entry first and, when it is empty, skips the call and goes on as
// if the layer had done nothing (the value an empty entry stands for is given beside it below, e.g.
// "Empty: 0").

#include <cstdint>

// The editor (filled by the editor library's registration function before main runs it).
struct EditorCalls {
    int (*main)(int argc, char** argv); // editor_main: the program's exit status
    void (*crashSave)();                // editor_crashSave: save the current map as the crash copy
    // The editor's wall hint table: one int16 per wall, the wall's former nextwall where the editor's
    // sector detaching cut a link; null (or an empty entry) while no such cut is pending.
    const int16_t* (*wallHintTable)();
    // The editor's "forcesetup" and "usecwd" settings, which the start-up window's dialog shows and
    // changes: their addresses, or null when there are none.
    int* (*forceSetupSetting)();
    int* (*useCwdSetting)();
};
extern EditorCalls editorCalls;

// What the fatal exit shows beyond stderr (filled by the platform layer). Empty: stderr only.
struct FatalCalls {
    void (*startupText)(const char* text);                   // appended to the start-up window's messages
    void (*messageBox)(const char* title, const char* text); // a modal box, shown until closed
};
extern FatalCalls fatalCalls;

// The tile store (built later in the engine). Tile numbers may be any int: an entry answers 0 (or null)
// for a number outside 0 .. MAXTILES-1. While an entry is empty the map queries see every tile as
// having no size, no offsets, no animation and no pixels.
struct ArtCalls {
    int (*tileHeight)(int tile);  // height in pixels of the tile, 0 when it has none
    int (*tileYOffset)(int tile); // the tile's signed picture y offset
    int (*tileWidth)(int tile);   // width in pixels of the tile, 0 when it has none. Empty: 0
    int (*tileXOffset)(int tile); // the tile's signed picture x offset. Empty: 0
    // The tile's packed animation word (tileAnim): byte 0 the frame count, byte 1 the signed x offset,
    // byte 2 the signed y offset, byte 3 the animation speed (bits 0-3), 0x20 "test pixels where a ray
    // hits it" and the animation type (bits 6-7). Empty: 0 (no animation, no pixel test).
    uint32_t (*tileAnim)(int tile);
    // The tile's pixels, width x height bytes stored column by column, made resident first when they
    // are not (tiles_loadTile). Null when the tile has none or they cannot be loaded; the pointer stays
    // valid until the next call into the tile store. Empty: null (hitscan then makes no pixel test).
    const uint8_t* (*tilePixels)(int tile);
};
extern ArtCalls artCalls;

// The owners of block-cache data, which the cache's block listing names: per tile, the data pointer of
// the tile's block of each kind, null when it has none. An empty entry names no block of that kind.
struct CacheOwnerCalls {
    uint8_t* (*tilePixels)(int tile);   // the tile store's pixels (filled by the art layer)
    uint8_t* (*hightileCopy)(int tile); // the software renderer's 8-bit copy of the replacement image
    // The data pointers of the five mip levels of the tile's voxel slot (null where none); returns 0
    // when the tile has no voxel slot (nothing written), else 1.
    int (*voxelMipLevels)(int tile, uint8_t* levels[5]);
};
extern CacheOwnerCalls cacheOwnerCalls;

// Per-tile records that art modules built after the tile store keep beside it; undefining a tile
// clears them. Empty: that module is not there, so there is nothing to clear.
struct TileRecordCalls {
    // engineFreeTileVoxel: empties the tile's voxel slot (its GL model freed, its mip blocks made
    // evictable) and sets its tileToVoxel to -1; nothing when it has no slot.
    void (*freeVoxelSlot)(int tile);
    // Clears the tile's replacement texture of every palette, 255 down to 0 (hightile_clearReplacement).
    void (*clearReplacements)(int tile);
};
extern TileRecordCalls tileRecordCalls;

// The on-screen console (filled by the console module when it starts). Until then, commands are not
// registered and console text is dropped.
struct OsdCommandArgs;
using OsdCommandHandler = int (*)(const OsdCommandArgs* args);
struct ConsoleCalls {
    // osd_registerFunction: adds a console command with its help text; 0, or -1 when refused.
    int (*registerFunction)(const char* name, const char* help, OsdCommandHandler handler);
    // osd_print: queues already formatted text for the console; any thread may call it.
    void (*print)(const char* text);
    // The console's error and warning (second) prefixes: colour codes, or null when none is set.
    const char* (*errorPrefix)();
    const char* (*warningPrefix)();
};
extern ConsoleCalls consoleCalls;

// The console's input side, which the event pump offers every key and typed character first (filled by
// the console). Empty: there is no console and everything goes to the program.
struct ConsoleInputCalls {
    // osd_handleKey: 1 no console, 2 not taking input (the key goes on), 0 consumed, -1 toggle key.
    int (*handleKey)(int key, int pressed);
    int (*handleChar)(int character);   // osd_handleChar: 0 consumed, else the character to queue
    int (*toggleKey)();                 // osd_getToggleKey. Empty: 0x29
    int (*takesInput)();                // osd_takesInput. Empty: 0
    void (*scrollWheel)();              // osd_scrollWheel
    void (*pasteClipboard)(char* text); // osd_pasteClipboard; the text stays the caller's
    // Registers the console's sys_timer cvar (the timer's first start calls it).
    void (*registerTimerCvar)();
};
extern ConsoleInputCalls consoleInputCalls;

// The 8-bit frame's OpenGL surface, which the window presents through in OpenGL-capable modes (filled
// by the GL layer). Empty: no GL surface; the frame has no buffer and nothing is drawn through GL.
struct GlSurfaceCalls {
    // glapi_resolve: loads the GL entry points of the context just made current.
    void (*resolve)(void* (*getProcAddress)(const char* name));
    void (*destroy)();                       // glframe_destroy
    uint8_t* (*buffer)();                    // glframe_getBuffer: the 8-bit frame, or null
    void (*setPalette)(const uint8_t* rgba); // glframe_setPalette
    void (*blit)();                          // glframe_blit: draws the frame into the back buffer
    void (*rebindTexture)();                 // glframe_rebindTexture
    // glframe_create: (re)makes the surface at width x height (the per-resolution set-up of an 8-bit mode
    // in an OpenGL window). Empty: no surface is made and the frame has no buffer.
    bool (*create)(int32_t width, int32_t height);
    // Reads the bottom-left width x height pixels of the OpenGL frame as packed RGB rows (3 bytes per
    // pixel, no row padding, bottom row first) into `rgb`, which holds width x height x 3 bytes. 0, or
    // -1 when nothing could be read. Empty: there is no GL frame to read (a screenshot then fails).
    int (*readPixelsRgb)(int width, int height, uint8_t* rgb);
};
extern GlSurfaceCalls glSurfaceCalls;

// The engine's mode switches (built later), which the event pump uses to apply a window resize.
struct PlatformCalls {
    // The 3D view's mode (videoSwitchTo3d) and the 2D mode (videoSwitchTo2d). Empty: the resize is
    // dropped.
    int (*switchTo3d)(int fullscreen, int width, int height, int bitsPerPixel, int upscale);
    int (*switchTo2d)(int fullscreen, int width, int height, int upscale);
};
extern PlatformCalls platformCalls;

// The map model (engine modules built beside the base layer). Empty entries read as 0.
struct MapCalls {
    int (*yaxInMap)(); // the editor-status flag: non-zero once the editor has started
};
extern MapCalls mapCalls;

struct OsdCvar;

// The editor's "vidmode" command handler, used by setrendermode to change only the bits per pixel when
// a render-mode switch crosses between 8-bit and OpenGL. Empty: no depth switch is made.
struct EditorVidmodeCalls {
    int (*vidmodeCommand)(const OsdCommandArgs* args);
};
extern EditorVidmodeCalls editorVidmodeCalls;

// The engine's video-mode state and mode switching (built later, above the window).
struct VideoCalls {
    int (*modeTag)();    // videoModeTag: 200 while the 3D view's mode is set. Empty: 0
    int (*renderMode)(); // the render mode in effect (currentRendmode). Empty: 0
    // Marks the video mode for a full reset and sets the 3D view's mode again with its current
    // fullscreen flag, size, bits per pixel and upscale factor (resetWindowPosition: place the window
    // afresh). 0 on success. Empty: nothing happens, result 0.
    int (*restart3dMode)(int resetWindowPosition);
    void (*applyRenderMode)(int mode); // videoApplyRenderMode. Empty: nothing
    // videoSwitchTo3d with the current fullscreen flag, size, bits per pixel and upscale factor; a
    // negative result on failure. Empty: nothing happens.
    int (*switchTo3dAgain)();
};
extern VideoCalls videoCalls;

// The palette module.
struct PaletteCalls {
    // palette_setCurrent(brightness, base palette, flags), which also applies the gamma ramp.
    void (*setCurrent)(int brightness, int basePalette, int flags);
    // The palookup entry of `palette` for `colour`; empty: the colour itself.
    int (*palookupEntry)(int palette, int colour);
    // The current palette's 256 RGBA entries; empty or null: the cursor colour search is skipped.
    const uint8_t* (*currentRgba)();
    // palette_fadeToColor with the current fade colour and intensity, re-applied after a mode set.
    // Empty: nothing.
    void (*reapplyFade)();
    int (*fadeIntensity)(); // the palette fade's intensity, 0 when none. Empty: 0
    void (*drawGlFade)();   // palette_drawGlFade: the fade over an OpenGL frame. Empty: nothing
    int (*blackIndex)();    // blackColorIndex: the palette index closest to black. Empty: 0
};
extern PaletteCalls paletteCalls;

// The software renderer's drawing services.
struct RendererCalls {
    // printext256: text at pixel (x, y) in palette colour `colour`; background -1 draws none.
    void (*printext256)(int x, int y, int colour, int background, const char* text, int fontSize);
    // mirrorBuffer while mirrorDrawActive is set (the frame lock hands it out), else null. Empty: null
    uint8_t* (*mirrorBuffer)();
    // Sets the renderer's current palette number to 0 and its two current shade-table pointers to palette
    // 0's table (palette_postLoadSetup). Empty: nothing.
    void (*resetPaletteState)();
};
extern RendererCalls rendererCalls;

// The software renderer's pixel-loop state that lower layers set (filled by view3d_install). Empty: the
// loops are not there and nothing is stored.
struct ClassicLoopCalls {
    // Stores the frame's bytes per line as the vertical loops' pitch (the row offsets were refilled).
    void (*setPitch)(int bytesPerLine);
    // Makes a blend table (65536 bytes, or null) and its operand order (reverse not 0: shaded colour
    // first) the current one of the translucent loops (palette_selectBlendTable).
    void (*setBlendTable)(const uint8_t* table, int reverse);
};
extern ClassicLoopCalls classicLoopCalls;

// The OpenGL layer: its cvar table and its texture cache.
struct GlCalls {
    OsdCvar* cvarTable; // the OpenGL renderers' cvar rows, registered in order
    int cvarCount;
    int (*cvarSetter)(const OsdCommandArgs* args); // handler of its rows with CVAR_OWN_HANDLER
    // Marks cached GL textures for upload again: artOnly set, only those made from ART tiles (no
    // replacement-texture link); else all of them (with their fullbright companions).
    void (*invalidateTextures)(int artOnly);
    // Marks every cached GL texture that is not an indexed texture (flag 0x200) for upload again, with its
    // fullbright companion: their colours depend on the current palette. Empty: nothing.
    void (*invalidateNonIndexedTextures)();
    // After a tile's pixels were read again in an OpenGL render mode in the 3D view: flags the tile's
    // palette-0 textures made from ART (and their fullbright companions) for upload and gets its texture
    // at once (texcache_getTexture(tile, 0, 0, 0x201)), then the same for its replacement-image textures
    // (0x204). Empty: nothing.
    void (*refreshTileTextures)(int tile);
    // r_usenewshading (0..4), which picks the GL renderers' visibility formula. Empty: 0.
    int32_t (*newShading)();
    // glstate_resetCache: forgets the cached GL state (the render-mode switch). Empty: nothing.
    void (*resetStateCache)();
    // glstate_disable: a GL capability off through the state cache. Empty: nothing.
    void (*disableCapability)(uint32_t capability);
    // glstate_enable: a GL capability on through the state cache. Empty: nothing.
    void (*enableCapability)(uint32_t capability);
    // glstate_setViewport: the GL viewport through the state cache, so that the cache knows what GL has.
    // Empty: glViewport directly.
    void (*setViewport)(int32_t x, int32_t y, int32_t width, int32_t height);
};
extern GlCalls glCalls;

// Models and voxels.
struct ModelCalls {
    void (*deleteSkinTextures)(int voxelOnly); // model_deleteSkinTextures
    // voxel_freeModel of a voxel slot's meshed GL model (0..2047), when it has one. Empty: nothing.
    void (*freeVoxelModel)(int slot);
    // modelDrawingActive: non-zero while a model or voxel is being drawn. Empty: 0.
    int (*drawingActive)();
    // model_clearTileModel: once the model store is set up, resets the tile's model entry (model -1,
    // next palette variant -1, its attached records freed). Empty: nothing.
    void (*clearTileModel)(int tile);
    // model_freeAll: every model and voxel model freed, every tile without a model. Empty: nothing.
    void (*freeAll)();
    // Sets the model store up (as model_freeAll does) unless it is set up already. Empty: nothing.
    void (*setupStore)();
    // Deletes the GL vertex and index buffers of every voxel model (the 2048 voxel slots' GL models and
    // the voxel entries of the model list), before the GL context is replaced. Empty: nothing.
    void (*deleteVoxelBuffers)();
    // voxel_uploadBuffers for every voxel model again, in the new context. Empty: nothing.
    void (*uploadVoxelBuffers)();
    // Meshes a voxel slot's file (voxel_loadModel) with the scale, stores it as the slot's GL model and
    // uploads its buffers: 1 when made, 0 when the file cannot be loaded. Empty: no slot is meshed.
    int (*meshVoxelSlot)(int slot, const char* fileName, float scale);
    // The MD3 models whose lit geometry for Luster is not prepared yet. Empty: 0.
    int (*lightingPending)();
    // model_prepareLightingVertices for each of them, logging "Failed processing md3model '%s'!" (error)
    // for a failure and "Null geometry for md3model '%s'!" for a model still without geometry. Empty:
    // nothing.
    void (*prepareLighting)();
    // The definitions' calls into the model store; a model id is an index into the model list.
    // model_load: reads an MD3 or MD2 model (setting the store up on first use) and appends it to the
    // list: its id, or -1 when the file cannot be read. Empty: -1 (no model can be loaded).
    int (*loadModel)(const char* fileName);
    // Writes the fields the definitions give a model of the list: scale, shade offset, z offset,
    // y offset and flags. Empty: nothing.
    void (*setModelFields)(int model, float scale, int32_t shade, float zadd, float yoffset, int32_t flags);
    // model_defineFrame: maps the tile (and palette) to the named frame. The frame number, or -1 for a
    // bad model id, -2 for a tile above 30719, -3 for an unknown frame name. Empty: -1.
    int (*defineFrame)(int model, const char* frameName, int tile, int skin, int palette,
                       float smoothDuration);
    // model_defineAnimation (fps x 65.536): 0, or -1 bad model id, -2 unknown start frame, -3 unknown end
    // frame. Empty: -1.
    int (*defineAnimation)(int model, const char* startFrame, const char* endFrame, int32_t fps, int flags);
    // model_defineSkin: adds or replaces a skin or map (palettes 252..255 name the maps): 0, or -1 bad
    // model id, -2 null file name, -3 palette above 255. Empty: -1.
    int (*defineSkin)(int model, const char* fileName, int palette, int skin, int surface, int flags,
                      float parameter, float specularPower, float specularFactor);
    // model_defineHud: the model's placement when drawn as the HUD weapon for the tile: 0, or -1 bad
    // model id, -2 tile above 30719. Empty: -1.
    int (*defineHud)(int model, int tile, float xadd, float yadd, float zadd, int16_t angleAdd, int16_t flags,
                     int16_t fov);
    // model_remove: the model freed and its slot emptied, every tile using it reset: 0, or -1 for an id
    // not below the model count. Empty: -1.
    int (*removeModel)(int model);
    // Lowers modelCount by one (after model_remove of the last model of the list). Empty: nothing.
    void (*lowerCount)();
    // model_prepareLightingVertices of one model (render mode 4): 0 on failure. Empty: 0.
    int (*prepareModelLighting)(int model);
    // Sets the scale of a voxel slot's GL voxel model (0..2047), when it has one. Empty: nothing.
    void (*setVoxelModelScale)(int slot, float scale);
    // model_freeBuffers: the models' texture-coordinate buffers and the shared streaming buffers deleted
    // (Prism's texture reset). Empty: nothing.
    void (*freeBuffers)();
};
extern ModelCalls modelCalls;

// The second OpenGL renderer.
struct LusterCalls {
    void (*staleAllTextures)(); // luster_staleAllTextures
    void (*prepareMap)();       // luster_prepareMap: builds Luster's records for the map just loaded
    // In every light record, copies the active bit into the invalidate bit, so that every active
    // light is culled again. Empty: nothing.
    void (*recullActiveLights)();
    // luster_followMapLayout: prepares the map again when it no longer fits Luster's records (sectors or
    // walls added, removed or renumbered by editing). Empty: nothing.
    void (*followMapLayout)();
    void (*beginFrame)(); // luster_beginFrame. Empty: nothing
    // luster_drawScene with drawrooms' own arguments. Empty: nothing is drawn.
    void (*drawScene)(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16, int16_t sector);
    // luster_startup on the current GL context: non-zero on success. Empty: 0 (Luster cannot start).
    int (*startup)();
    void (*shutdown)(); // luster_shutdown: Luster stopped, its resources freed. Empty: nothing
    // maphack_removeLights: every map-hack light taken out of Luster's light table. Empty: nothing.
    void (*removeMapHackLights)();
    // luster_storeHighPalookup: keeps a copy of a 64 x 64 x 64 RGBA colour lookup (1 MiB, rows of 4096
    // pixels) for the palette (0..251) of the base palette (0..255); the caller keeps its buffer. Empty:
    // nothing is stored.
    void (*storeHighPalookup)(int basePalette, int palette, const uint8_t* data);
    // The masked pass in render mode 4: luster_renderSprite of entry `entry` of the draw order,
    // luster_drawMaskedSectors at its end, luster_drawMaskedWall of a masked-wall queue entry. Empty:
    // nothing is drawn.
    void (*renderSprite)(int entry);
    void (*drawMaskedSectors)();
    void (*drawMaskedWall)(int16_t index);
    // luster_fillPolygon: the polygon fill of render mode 4, as PrismCalls::fillPolygon. Empty: nothing
    // is drawn.
    void (*fillPolygon)(int32_t n);
    // luster_beginHudTile / luster_endHudTile: a screen sprite's tile drawn with a Luster material
    // (program, textures, the stream buffer's vertex layout) in render mode 4. Empty: nothing is set.
    void (*beginHudTile)(int16_t picture, uint8_t palette, int8_t shade, uint32_t method);
    void (*endHudTile)();
    // luster_printText: printext256's text in render mode 4, as PrismCalls::printtext256 (0 when drawn,
    // -1 when the caller draws it). Empty: the caller draws.
    int (*printText)(int32_t xpos, int32_t ypos, int16_t col, int16_t backcol, const char* text,
                     uint8_t fontsize);
    // luster_pickObject: decodes the pixel under the pick point of the frame just drawn with aimRequest 2
    // into aimKind, aimSector and aimIndex and sets aimRequest to 0. Empty: nothing (the pick stays open).
    void (*pickObject)();
    // luster_setProjection: the perspective projection of the field of view (2048 units per turn, 512
    // for the normal view), as the HUD model path of render mode 4 loads it. Empty: nothing.
    void (*setProjection)(int fov);
};
extern LusterCalls lusterCalls;

// What the map loader calls in modules and layers built later: the editor's display state, the
// renderers' caches, the map-info records and the per-map ART. Every entry may be
// empty; an empty entry does nothing (mapinfoArt then reads as no record).
struct MapFileCalls {
    // Clears the editor's highlight bitmaps of walls and sprites (run before a new map replaces the old
    // one, whose wall and sprite numbers they name).
    void (*clearEditorBitmaps)();
    // Clears Prism's per-sprite cache (16384 records).
    void (*clearRendererSpriteCache)();
    // Clears the sprite-extension and sprite-smoothing records and the per-wall blend bytes.
    void (*clearSpriteSideRecords)();
    // Clears the 2D drawing's per-tile sprite colour cache.
    void (*clearSpriteColourCache)();
    // mapinfo_find by the map file's MD4 digest: the record's map-ART name, or null when there is no
    // record or it names no ART.
    const char* (*mapinfoArt)(const uint8_t digest[16]);
    // tiles_loadMapArt: loads the map's own ART files for the map (or map-ART) name.
    void (*loadMapArt)(const char* name);
};
extern MapFileCalls mapFileCalls;

struct sprite; // the map's sprite record (engine/map/mapdata.h), also the tsprite

// Prism's texture services the GL settings' handler reaches (filled by Prism). Empty: nothing happens.
struct PrismCalls {
    void (*refreshTextureFilters)(); // prism_refreshTextureFilters: filter and anisotropy applied again
    void (*resetTextures)(); // prism_resetTextures: uploaded textures, skins and model buffers released
    void (*resetState)();    // prism_resetState, after an OpenGL frame is presented
    // Uploads the four colour-correction values into Prism's main program when render mode 3 is in
    // effect and that program is current; otherwise nothing.
    void (*setColorCorrection)(const float* values);
    // prism_makeBasePaletteTexture: uploads a base palette's GL texture again (palette_setBasePalette in
    // GL render modes). Empty: nothing.
    void (*makeBasePaletteTexture)(int palette);
    // prism_drawrooms: draws the 3D view from the camera globals in render mode 3 (returns at once in
    // other modes). Empty: nothing is drawn.
    void (*drawrooms)();
    // prism_prepareMirror with the unreflected camera and the mirror wall. Empty: nothing.
    void (*prepareMirror)(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16,
                          int16_t wall);
    // prism_setupGL: Prism's GL state for a new context (after resetTextures). Empty: nothing.
    void (*setupGL)();
    // Marks Prism's current palette texture as invalid, so the next use uploads it again. Empty: nothing.
    void (*invalidatePaletteTexture)();
    // The console's background over the GL 3D view: fog off and plain colour on, the 2D view set, a
    // translucent black rectangle over the top `height` pixels with an opaque 4-pixel bottom edge, then
    // plain colour off and fog on (blending stays on). Empty: nothing is drawn.
    void (*drawConsoleBackground)(int height);
    // prism_dorotatesprite: one draw of a screen tile with the GL renderer (the arguments of
    // dorotatesprite, unique id last). Empty: nothing is drawn.
    void (*dorotatesprite)(int32_t sx, int32_t sy, int32_t z, int16_t a, int16_t picnum, int8_t dashade,
                           uint8_t dapalnum, int32_t dastat, uint8_t daalpha, uint8_t dablend, int32_t cx1,
                           int32_t cy1, int32_t cx2, int32_t cy2, int32_t uniqid);
    // prism_setUniformColorOnly: while on (and Prism's program is current), untextured points and lines
    // take the vertex colour. Empty: nothing.
    void (*setUniformColorOnly)(int on);
    // prism_setUniformFogEnabled: while off (and Prism's program is current), what is drawn is not
    // fogged. Empty: nothing.
    void (*setUniformFogEnabled)(int on);
    // The masked pass in render mode 3. spriteIsTranslucent / spriteDrawnAsModel: whether Prism draws the
    // tsprite blended / as a model or voxel (Empty: 0). drawSprite: prism_drawsprite of entry `entry` of
    // the draw order; setUniformClamp: prism_setUniformClamp; drawMaskWall: prism_drawmaskwallinternal
    // of a wall; maskedWallKeptForLater: 1 when the tile's texture (tile, palette) has alpha and is to
    // be drawn with the sprites rather than at once (texcache_getTexture flags & 0x408 = 8). Empty:
    // nothing is drawn, 0.
    int (*spriteIsTranslucent)(const sprite* tspr);
    int (*spriteDrawnAsModel)(const sprite* tspr);
    void (*drawSprite)(int entry);
    void (*setUniformClamp)(int mode);
    void (*drawMaskWall)(int16_t wall);
    int (*maskedWallKeptForLater)(int tile, int palette);
    // prism_fillpolygon: fills the polygon of `n` points in the software renderer's point lists with the
    // polygon-fill state (render mode 3). Empty: nothing is drawn.
    void (*fillPolygon)(int32_t n);
    // Clears the GL depth buffer (glClear of GL_DEPTH_BUFFER_BIT) once before the room-over-room passes
    // of a frame, which then share it. Empty: nothing.
    void (*clearDepthBuffer)();
    // prism_printtext256: printext256's text drawn over the GL screen with the arguments of printext256;
    // 0 when drawn, -1 when not (outside the GL 3D mode), in which case the caller draws it. Empty: the
    // caller draws.
    int (*printtext256)(int32_t xpos, int32_t ypos, int16_t col, int16_t backcol, const char* text,
                        uint8_t fontsize);
};
extern PrismCalls prismCalls;

// The compressed texture cache files (filled by the texture cache). Empty: nothing happens.
struct TexcacheCalls {
    void (*closeAll)();         // texcache_closeAll: closes the data and index files
    void (*openDataAndIndex)(); // texcache_openDataAndIndex: opens (creating) both files
};
extern TexcacheCalls texcacheCalls;

// The events the editor raises in the script machine, with the numbers scripts know them by. 7, 9 and
// 19 are never raised.
enum ScriptEvent : int {
    SCRIPT_EVENT_TO_3D = 0,           // leaving the 2D loop
    SCRIPT_EVENT_VIEW_SPRITES = 1,    // the 3D view's tsprite list
    SCRIPT_EVENT_SPRITE_ADDED_2D = 2, // a sprite inserted in 2D (with the new sprite)
    SCRIPT_EVENT_SPRITE_ADDED_3D = 3, // a sprite inserted in 3D
    SCRIPT_EVENT_AFTER_DRAW_2D = 4,
    SCRIPT_EVENT_AFTER_DRAW_3D = 5,
    SCRIPT_EVENT_PASS_END_2D = 6, // end of every 2D pass that is not a console pass
    SCRIPT_EVENT_KEYS_2D = 8,     // before the game's key hook in 2D
    SCRIPT_EVENT_LINK_TAGS = 10,  // the link-tag kind bits of a sprite (or of no sprite, -1)
    SCRIPT_EVENT_KEY = 11,        // a key press or release
    SCRIPT_EVENT_BEFORE_DRAW_3D = 12,
    SCRIPT_EVENT_AFTER_LOAD = 13, // a map loaded or a new map made
    SCRIPT_EVENT_AFTER_SAVE = 14,
    SCRIPT_EVENT_BEFORE_LOAD = 15,
    SCRIPT_EVENT_BEFORE_SAVE = 16,
    SCRIPT_EVENT_BEFORE_DRAW_2D = 17,
    SCRIPT_EVENT_NUMBER_PROMPT = 18, // each refresh of a number prompt
};

// The game extension's script machine, which the editor raises its events in (filled by the script
// layer).
struct GameCalls {
    // Script_RunEvent: hands `value` in as scriptReturnValue, runs the handler of `event` for the sprite
    // (-1: none) when a script with that handler is loaded and enabled, and returns scriptReturnValue
    // afterwards. Empty: no script runs and `value` comes back unchanged.
    int32_t (*runScriptEvent)(int event, int sprite, int32_t value);
    // Frees the game extension's copy of the definitions file name (engine shut-down). Empty: nothing.
    void (*freeDefsFileName)();
};
extern GameCalls gameCalls;

// The game extension's hooks, which the editor calls at fixed points of start-up, of every frame, of map
// loading and saving, of the 2D captions, of a few function keys and of exit (filled by the game layer).
// An empty entry means the hook does nothing: the start-up hooks then succeed, `defFile` gives no name
// and the caption hooks give no text.
struct GameHookCalls {
    int (*onLaunch)(int argc, const char* const* argv); // 1: negative ends start-up
    int (*prepareData)();                               // 2: 1 when the settings file was missing
    int (*startEngine)();                               // 3: negative ends start-up
    const char* (*defFile)();                           // 4: the main definitions file's name
    void (*afterEnginePostInit)();                      // 5
    void (*beforeFrame)();                              // 6
    void (*prepareViewSprites)();                       // 7
    void (*frameKeys)();                                // 8
    void (*beforeMapLoad)();                            // 9
    void (*afterMapLoad)();                             // 10
    void (*beforeMapSave)();                            // 11
    void (*afterMapSave)();                             // 12
    void (*fixupMap)();                                 // 13
    const char* (*sectorText2D)(int sectnum);           // 14: caption text, empty for none
    const char* (*wallText2D)(int wallnum);             // 15
    const char* (*spriteText2D)(int spritenum);         // 16
    void (*sectorPanel)(int sectnum);                   // 17
    void (*wallPanel)(int wallnum);                     // 18
    void (*spritePanel)(int spritenum);                 // 19
    void (*sectorCommand)(int sectnum);                 // 20
    void (*spriteCommand)(int spritenum);               // 21
    void (*onExit)();                                   // 22
};
extern GameHookCalls gameHooks;

// What the 2D overhead map drawing reads of the editor: two of its settings and the wall and sprite
// highlights (filled by the editor).
struct EditorViewCalls {
    // editorgridextent: half the extent of the grid in map units (65536 .. 524288). Empty: 131072.
    int32_t (*gridExtent)();
    // showheightindicators: 0 none, 1 two-sided walls between different floor heights, 2 all walls.
    // Empty: 0.
    int32_t (*heightIndicators)();
    // selWalls and selSprites: one bit per wall / sprite slot (bit i & 7 of byte i >> 3), owned by the
    // editor. Empty or null: nothing is highlighted.
    const uint8_t* (*highlightedWalls)();
    const uint8_t* (*highlightedSprites)();
    // selWallSpriteCount: the entries of the highlight list, -1 when it is empty. Empty: -1.
    int (*highlightCount)();
    // pointHighlight: the wall (or sprite + 16384) under the pointer, -1 for none. Empty: -1.
    int (*pointHighlight)();
    // lineHighlight: the wall whose line is under the pointer, -1 for none. Empty: -1.
    int (*lineHighlight)();
    // circleWall: the wall the circle tool works on, -1 for none. Empty: -1.
    int (*circleWall)();
};
extern EditorViewCalls editorViewCalls;
