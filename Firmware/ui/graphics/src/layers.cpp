// Off-screen layers: a byte-rounded copy of part of the image, drawn into and copied back in one piece.
#include <algorithm>
#include <cstring>
#include <new>

#include "fw/graphics/canvas.h"

namespace fw {

// Lets a canvas draw into a private copy of part of its image and put the result back at once.
// CreateLayer copies the pixels, SelectLayer saves the canvas's buffer and geometry and points it
// at the layer, FlushLayer copies the rows back, and ReleaseLayer restores what was saved.
// AppendLayer chains layers through prev and next, and selecting one takes the active mark from
// the others. A canvas's layer and a layer's drawer point at each other, so whichever is destroyed
// first has to clear the other's pointer.
DrawLayer::~DrawLayer() {
    if (drawer && drawer->layer == this) drawer->ReleaseLayer();
    if (prev && prev->next == this) prev->next = nullptr;
    if (next && next->prev == this) next->prev = nullptr;
    delete[] bits;
}

namespace {

// A layer whose canvas draws into it stops being drawn into: the canvas takes its own image back.
void TakeBackImage(DrawLayer* l) {
    if (l->drawer && l->drawer->layer == l) l->drawer->ReleaseLayer();
}

}  // namespace

// Later layers are built on the pixels of earlier ones, so they turn dirty and SelectLayer
// refreshes them before use. Switching off clears only this layer's flag.
void DrawLayer::MarkActive(bool on) {
    active = on ? 1 : 0;
    if (!on) return;
    dirty = 0;
    for (DrawLayer* l = prev; l; l = l->prev) {
        if (l->active) TakeBackImage(l);
        l->active = 0;
    }
    for (DrawLayer* l = next; l; l = l->next) {
        if (l->active) TakeBackImage(l);
        l->active = 0;
        l->dirty = 1;
    }
}

void DrawLayer::MarkFollowersDirty() {
    for (DrawLayer* l = next; l; l = l->next) l->dirty = 1;
}

uint32_t DrawLayer::SetFlushInterval(uint32_t ms) {
    const uint32_t old = interval;
    for (DrawLayer* l = this; l; l = l->next) l->interval = ms;
    return old;
}

// Stops at the first follower with a different interval, which keeps its own deadline.
void DrawLayer::RestartFlushTimer() {
    const uint32_t now = CurrentTick();
    for (DrawLayer* l = this; l && l->interval == interval; l = l->next) l->deadline = now + l->interval;
}

// Without a saved image this only cuts the link between canvas and layer. The layer is not
// deleted.
void GuiCanvas::ReleaseLayer() {
    if (layer && layer->drawer == this) layer->drawer = nullptr;
    if (savedData) {
        data = savedData;
        savedData = nullptr;
        size = uint32_t(savedSize[0]) * uint32_t(savedSize[1]) / 4;
        position[0] = savedPosition[0];
        position[1] = savedPosition[1];
        width = savedSize[0];
        height = savedSize[1];
        window = savedWindow;
        clip = savedClip;
    }
    layer = nullptr;
}

// The caller gets a layer to delete in every case. It comes without bits when nothing is visible,
// there is no image, the copy exceeds 65535 bytes or memory runs out, and SelectLayer then refuses
// it.
DrawLayer* GuiCanvas::CreateLayer(const GuiRect& req) {
    DrawLayer* l = new DrawLayer;
    // The request moved by the origin, kept inside the image (a layer never copies bytes outside it).
    const int x0 = std::max(0, req.x + window.x), y0 = std::max(0, req.y + window.y);
    const int x1 = std::min<int>(width, req.x + window.x + req.width);
    const int y1 = std::min<int>(height, req.y + window.y + req.height);
    l->screenStride = uint16_t(width / 4);
    if (x1 <= x0 || y1 <= y0 || !data) return l;
    // Columns are widened to whole bytes. For x 5 to 14, bx0 is 4, bx1 is 16 and rowBytes is 3,
    // while clipRect starts at 1 and is 10 wide, which keeps drawing off the added pixels.
    const int bx0 = x0 & ~3, bx1 = (x1 + 3) & ~3;
    l->rowBytes = uint16_t((bx1 - bx0) / 4);
    const int rows = y1 - y0;
    const size_t bytes = size_t(rows) * l->rowBytes;
    if (bytes > 0xFFFF) return l;
    l->bits = new (std::nothrow) uint8_t[bytes];
    if (!l->bits) return l;
    l->size = uint16_t(bytes);
    l->rect = {int16_t(bx0), int16_t(y0), int16_t(bx1 - bx0), int16_t(rows)};
    // The origin is re-expressed from the layer's corner and may be negative, so the same drawing
    // coordinates still hit the same picture pixels.
    l->windowRect = {int16_t(window.x - bx0), int16_t(window.y - y0), window.width, window.height};
    l->clipRect = {int16_t(x0 - bx0), 0, int16_t(x1 - x0), int16_t(rows)};
    l->span = MakeByteSpan(x0, x1 - 1);
    for (int r = 0; r < rows; ++r)
        std::memcpy(l->bits + r * l->rowBytes, data + (y0 + r) * l->screenStride + bx0 / 4, l->rowBytes);
    return l;
}

bool GuiCanvas::SelectLayer(DrawLayer* l) {
    if (!l || !l->bits) return false;
    // A dirty layer first has its predecessor selected, recursively as far as needed, and then
    // starts from a copy of those pixels.
    if (l->dirty && l->prev) {
        if (!SelectLayer(l->prev)) return false;
        std::memcpy(l->bits, l->prev->bits, std::min(l->size, l->prev->size));
        l->prev->RestartFlushTimer();
        if (l->prev->drawer == this) l->prev->drawer = nullptr;
    } else if (!savedData) {
        // Saved only when leaving the canvas's own image; saving again from inside a layer would
        // lose the way back.
        savedData = data;
        savedPosition[0] = position[0];
        savedPosition[1] = position[1];
        savedSize[0] = width;
        savedSize[1] = height;
        savedWindow = window;
        savedClip = clip;
        position[0] = position[1] = 0;
        width = l->rect.width;
        height = l->rect.height;
        size = l->size;
        window = l->windowRect;
        clip = l->clipRect;
    }
    // The layer being left must forget this canvas, because the canvas's destructor clears only
    // its current layer.
    if (layer && layer != l && layer->drawer == this) layer->drawer = nullptr;
    // One canvas draws into a layer at a time: one that did before gets its own image back.
    if (l->drawer && l->drawer != this) TakeBackImage(l);
    layer = l;
    data = l->bits;
    l->drawer = this;
    l->MarkActive(true);
    return true;
}

bool GuiCanvas::BeginLayer(const GuiRect& rect) {
    if (savedData) return false;
    DrawLayer* l = CreateLayer(rect);
    if (!l->bits) {
        delete l;
        return false;
    }
    l->owned = 1;
    return SelectLayer(l);
}

// The layer's rows onto an image of the canvas's saved geometry: edge bytes merged under the span's masks.
void GuiCanvas::CopyToImage(const DrawLayer& l, uint8_t* image) const {
    if (!l.bits || !image) return;
    for (int r = 0; r < l.rect.height; ++r) {
        const uint8_t* src = l.bits + r * l.rowBytes;
        uint8_t* dst = image + (l.rect.y + r) * l.screenStride + l.rect.x / 4;
        // Edge bytes also hold neighbouring pixels copied when the layer was made; the mask keeps
        // the image's present ones.
        if (l.span.leftMask) {
            *dst = uint8_t((*dst & ~l.span.leftMask) | (*src & l.span.leftMask));
            ++dst;
            ++src;
        }
        std::memcpy(dst, src, l.span.fullBytes);
        dst += l.span.fullBytes;
        src += l.span.fullBytes;
        if (l.span.rightMask) *dst = uint8_t((*dst & ~l.span.rightMask) | (*src & l.span.rightMask));
    }
}

bool GuiCanvas::FlushLayer(bool force) {
    if (savedData && layer && layer->active) {
        DrawLayer* l = layer;
        // The signed difference survives the counter's wrap: at 0xFFFFFFF0 with a deadline of 0x10
        // it is -32, so not yet due. Owned layers do not wait.
        if (!force && !l->owned && int32_t(CurrentTick() - l->deadline) < 0) return false;
        l->RestartFlushTimer();
        l->active = 0;
        // Has to come before ReleaseLayer, which clears savedData.
        CopyToImage(*l, savedData);
        ReleaseLayer();
        if (l->owned) delete l;
        return true;
    }
    if (!savedData && layer) {
        DrawLayer* l = layer;
        layer = nullptr;
        if (l->drawer == this) l->drawer = nullptr;
        delete l;
    }
    return false;
}

void GuiCanvas::CopyLayerBits(const DrawLayer* l) {
    if (!l || !l->bits) return;
    if (!savedData) {
        // CopyToImage steps by the layer's screenStride, so the image must have the same stride
        // and enough rows.
        if (l->screenStride == width / 4 && l->rect.y + l->rect.height <= height) CopyToImage(*l, data);
        return;
    }
    std::memcpy(data, l->bits, std::min<size_t>(l->size, size));
}

// The copy goes directly behind l. If its buffer cannot be allocated it is still linked, but
// cannot be selected.
DrawLayer* GuiCanvas::AppendLayer(DrawLayer* l) {
    DrawLayer* n = new DrawLayer;
    if (!l) return n;
    if (l->bits) {
        n->bits = new (std::nothrow) uint8_t[l->size];
        if (n->bits) {
            std::memcpy(n->bits, l->bits, l->size);
            n->size = l->size;
        }
    }
    n->rect = l->rect;
    n->windowRect = l->windowRect;
    n->clipRect = l->clipRect;
    n->span = l->span;
    n->interval = l->interval;
    n->screenStride = l->screenStride;
    n->rowBytes = l->rowBytes;
    n->prev = l;
    n->next = l->next;
    if (l->next) l->next->prev = n;
    l->next = n;
    return n;
}

bool GuiCanvas::HasActiveLayer(const DrawLayer* l) const {
    if (!l) return savedData != nullptr;
    for (const DrawLayer* p = l; p; p = p->prev)
        if (p->active) return true;
    for (const DrawLayer* p = l->next; p; p = p->next)
        if (p->active) return true;
    return false;
}

}  // namespace fw
