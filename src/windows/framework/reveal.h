#pragma once

class QScrollArea;

// Bringing a part of a scrolled list into sight: what a "+" added, the row it found waiting, an
// editor that a choice opened. One rule for every list of the windows, so that each shows such a
// part the same way and none leaves it beyond the scroller's edge.
namespace nv::ui {

// Scrolls area just enough that the band [top, bottom) of its widget shows whole in a view
// shown pixels tall, over content total pixels tall; a band taller than the view shows its top.
// The content may not have been laid out at that height yet: the scroll bar's range is widened to
// it. When the content moves under a pointer that rests on the view, what comes under it takes
// no press there until the pointer moves: a second click aimed at what was there (the "+" just
// clicked) never lands on a control the person did not aim at. Whether it scrolled.
bool revealBand(QScrollArea* area, int top, int bottom, int shown, int total);

}  // namespace nv::ui
