// Views that take a word dropped on them as text: a symbol dragged from the
// symbol list, a row of a market window or another program.
//
// A view calls kv_take_text_drops once, when it is made.  From then on a
// drag over it that carries text is accepted, as a copy while Ctrl is held
// and as a move otherwise, and a drag without text is refused.  A drop of
// text goes to the view's function with the text, the event (for the data's
// source kind) and the modifier keys held during the drag or at the drop;
// the drop is accepted with its proposed action when the function returns
// nonzero and ignored otherwise.  A drop without text is ignored.
#pragma once

#include <Qt>

#include <functional>

class QDropEvent;
class QString;
class QWidget;

using KvTextDropFn =
    std::function<int(const QString& text, QDropEvent* e, Qt::KeyboardModifiers keys)>;

void kv_take_text_drops(QWidget* view, KvTextDropFn take);
// The same for a view that needs the dropped text alone.
void kv_take_text_drops(QWidget* view, std::function<int(const QString& text)> take);
