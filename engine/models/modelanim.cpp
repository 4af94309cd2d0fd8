#include "engine/models/modelanim.h"

#include "engine/draw2d/rotatesprite.h"
#include "engine/gl/glcvars.h"
#include "engine/map/spriteext.h"
#include "engine/models/model.h"

#include <algorithm>
#include <cmath>

namespace {

// One frame of position: 16.16.
constexpr int64_t FRAME_UNIT = 65536;

// The clock's low 32 bits: start times are stored in 32 bits and differences are taken modulo 2^32.
int32_t clock32() {
    return int32_t(frameTimeMs);
}

// The difference of two 32-bit clock values, taken modulo 2^32 (the wide difference cut to 32 bits).
int32_t since(int64_t now, int64_t start) {
    return int32_t(now - start);
}

// A frame the model has, else 0.
int32_t inModel(int32_t frame, int32_t frameCount) {
    return frame >= 0 && frame < frameCount ? frame : 0;
}

void settle(md3model* model) {
    model->currentFrame = inModel(model->currentFrame, model->head.frameCount);
    model->nextFrame = inModel(model->nextFrame, model->head.frameCount);
}

} // namespace

int32_t model_smoothingRate(uint16_t smoothDuration) {
    if (smoothDuration == 0) return 0;
    return int32_t(std::lround(66.0 * 65535.0 / double(smoothDuration)));
}

void model_advanceAnimation(md3model* model, const tsprite* sprite, int32_t palette) {
    if (!model || !sprite) return;
    if (model->head.frameCount < 2) {
        model->interpolation = 0.0f;
        return;
    }
    const int32_t owner = std::min<int32_t>(uint16_t(sprite->owner), SPRITE_SIDE_RECORDS - 1);
    SpriteExtension& extension = spriteExtension[owner];
    SpriteSmoothing& smoothing = spriteSmoothing[owner];
    const int32_t entry = model_lookupForTile(sprite->picnum, palette);
    if (entry < 0) {
        model->interpolation = 0.0f;
        return;
    }
    const TileModel& tile = tileModels[entry];
    const int32_t frame = tile.frame;
    model->currentFrame = model->nextFrame = frame;
    const bool smooth = r_animsmoothing && tile.smoothDuration != 0;
    const int32_t clock = clock32();

    const ModelAnimation* animation = model->animations;
    while (animation && animation->startFrame != frame)
        animation = animation->next;

    if (!animation) {
        if (!smooth || (smoothing.sourceFrame == frame && smoothing.targetFrame == frame)) {
            model->interpolation = 0.0f;
            settle(model);
            return;
        }
        bool restart = false;
        if (smoothing.sourceFrame != frame) {
            if (!smoothing.active) {
                extension.animStartTime = clock;
                smoothing.active = 1;
                smoothing.targetFrame = int16_t(frame);
                model->interpolation = 0.0f;
            } else if (smoothing.targetFrame != frame) {
                restart = true;
            }
        } else {
            // The source is the frame, so the target is not (else the call returned above).
            restart = true;
        }
        if (restart) {
            extension.animStartTime = clock;
            smoothing.active = 1;
            smoothing.sourceFrame = smoothing.targetFrame;
            smoothing.targetFrame = int16_t(frame);
            model->interpolation = 0.0f;
        }
    } else if (extension.animStartFrame != frame) {
        // A new animation: it starts now, from the frame last shown when blending.
        extension.animStartFrame = int16_t(frame);
        extension.animStartTime = clock;
        model->interpolation = 0.0f;
        model->nextFrame = animation->startFrame;
        if (smooth) {
            model->currentFrame = smoothing.sourceFrame;
            smoothing.active = 1;
        } else {
            model->currentFrame = animation->startFrame;
        }
        settle(model);
        return;
    }

    const bool blending = smooth && smoothing.active;
    // The timer runs at 120 ticks a second, so the rate's tick-rate factor (rate x 120 / 120) is the rate.
    const int64_t rate = blending ? model_smoothingRate(tile.smoothDuration) : animation->fps;
    const int64_t length = animation && !blending
                               ? (animation->endFrame - animation->startFrame) * FRAME_UNIT + FRAME_UNIT
                               : FRAME_UNIT;
    int64_t position = since(clock, extension.animStartTime) * rate;
    if (position < 0) {
        // The clock went back (or the start lies ahead): start afresh.
        extension.animStartTime = clock;
        position = 0;
    }
    int64_t phase;
    if (animation) {
        if (position >= 2 * length && rate != 0)
            extension.animStartTime = int32_t(extension.animStartTime + length / rate); // modulo 2^32
        phase = (animation->flags & 1) ? std::min(position, length - FRAME_UNIT) : position % length;
    } else {
        phase = position % length;
    }

    if (blending) {
        model->nextFrame = animation ? animation->startFrame : smoothing.targetFrame;
        model->currentFrame = smoothing.sourceFrame;
        if (position >= FRAME_UNIT) {
            extension.animStartTime = clock;
            model->interpolation = 0.0f;
            smoothing.active = 0;
            model->currentFrame = model->nextFrame;
            smoothing.sourceFrame = int16_t(model->nextFrame);
        } else {
            model->interpolation = float(phase & 0xFFFF) / 65536.0f;
        }
    } else {
        // Without a blend only a running animation gets here: a frame change without an animation
        // either returned above or (re)started the smoothing.
        model->currentFrame = animation->startFrame + int32_t(phase >> 16);
        model->nextFrame =
            model->currentFrame >= animation->endFrame ? animation->startFrame : model->currentFrame + 1;
        smoothing.sourceFrame = int16_t(model->currentFrame);
        model->interpolation = float(phase & 0xFFFF) / 65536.0f;
    }
    settle(model);
}
