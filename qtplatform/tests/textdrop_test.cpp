// The views' text drops: which drags are taken and how, and what reaches
// the view's function at the drop.
#include "qtplatform/textdrop.h"

#include "platform/testing/fixture.h"
#include "qtplatform/test_harness.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class TextDrops : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    kv_test_app();
  }
};

TEST_F(TextDrops, TextDragsAreTakenAsCopyWithCtrlAndTheDropGoesToTheView) {
  QWidget view;
  QString taken;
  Qt::KeyboardModifiers keys;
  int answer = 1;
  // The callback records the text and keys and returns answer. Each case sets answer to decide
  // whether the drop is accepted.
  kv_take_text_drops(&view, [&](const QString& text, QDropEvent*, Qt::KeyboardModifiers k) {
    taken = text;
    keys = k;
    return answer;
  });
  EXPECT_TRUE(view.acceptDrops());

  // Each case gives the payload kind, the keys at enter and at drop, and the callback's answer. It
  // then gives the expected enter acceptance, drop action, drop acceptance and the keys passed on.
  // An answer of 0 takes the drag but ignores the drop.
  const struct {
    bool text;
    Qt::KeyboardModifiers drag_keys, drop_keys;
    int answer;
    bool entered;  // the drag taken
    Qt::DropAction action;
    bool dropped;  // the drop taken
    Qt::KeyboardModifiers keys;
  } cases[] = {
      {true, Qt::NoModifier, Qt::NoModifier, 1, true, Qt::MoveAction, true, Qt::NoModifier},
      {true, Qt::ControlModifier, Qt::NoModifier, 1, true, Qt::CopyAction, true,
       Qt::ControlModifier},
      // Keys held during the drag count at the drop, as do the drop's own.
      {true, Qt::ShiftModifier, Qt::AltModifier, 1, true, Qt::MoveAction, true,
       Qt::ShiftModifier | Qt::AltModifier},
      {true, Qt::NoModifier, Qt::NoModifier, 0, true, Qt::MoveAction, false, Qt::NoModifier},
      {false, Qt::NoModifier, Qt::NoModifier, 1, false, Qt::MoveAction, false, Qt::NoModifier},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " " << c.drag_keys << " " << c.answer);
    // The non-text case carries raw bytes only, so hasText is false and neither the drag nor the
    // drop is taken.
    QMimeData data;
    if (c.text)
      data.setText(QStringLiteral("IBM"));
    else
      data.setData(QStringLiteral("application/octet-stream"), QByteArray("IBM"));
    // These are reset each round so no earlier case's callback result can satisfy this one.
    taken.clear();
    keys = Qt::NoModifier;
    answer = c.answer;
    // Enter offers both copy and move; the filter picks copy only when Ctrl is held.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          c.drag_keys);
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_EQ(enter.isAccepted(), c.entered);
    if (c.entered) EXPECT_EQ(enter.dropAction(), c.action);
    // No DragMove comes between enter and drop, so the keys remembered from enter are combined
    // with the drop's own.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                    c.drop_keys);
    QCoreApplication::sendEvent(&view, &drop);
    EXPECT_EQ(drop.isAccepted(), c.dropped);
    // A drop without text never calls the callback, so taken stays empty.
    EXPECT_EQ(taken, c.text ? QStringLiteral("IBM") : QString());
    if (c.text) EXPECT_EQ(keys, c.keys);
  }
}

}  // namespace
