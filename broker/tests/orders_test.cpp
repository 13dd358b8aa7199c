// The paper-trading engine and the order bookkeeping: fill rules, queue
// depth, OCA groups, letters, aging and the window messages.
#include "platform/messages.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "data/tests/status_capture.h"
#include "studies/study.h"
#include "broker/tests/orders_fixture.h"

#include <cmath>
#include <string>

namespace {

// paper() sets ORDER_SIMULATED on each order, so these orders are run by the paper engine rather
// than sent out.
class PaperOrders : public OrdersTest {};

// The fill rules of one quote, as a table: the order is placed on a record
// quoted bid 10.00 x 300 / ask 10.25 x 200, last 10.00, and then sees the
// second quote.
TEST_F(PaperOrders, FillRulesOfEachTypeAndSide) {
  // bid, ask, last and the two sizes are the second quote; status, filled and price are what the
  // order must show after it. For example, a MKT BUY of 500 against an ask size of 200 fills 200
  // at 10.25 and stays ORDER_SUBMITTED.
  struct {
    const char *name;
    int action, type, tif, qty;
    double limit, aux;
    double bid, ask, last;  // the second quote
    int bid_size, ask_size;
    uint32_t status;
    int filled;
    double price;
  } cases[] = {
      {"MKT BUY takes the ask size", ORDER_BUY, ORDER_MKT, ORDER_DAY, 500, 0, 0, 10, 10.25, 10, 300,
       200, ORDER_SUBMITTED, 200, 10.25},
      {"MKT SELL takes the bid", ORDER_SELL, ORDER_MKT, ORDER_DAY, 100, 0, 0, 10, 10.25, 10, 300,
       200, ORDER_FILLED, 100, 10},
      {"LMT BUY at the ask", ORDER_BUY, ORDER_LMT, ORDER_DAY, 100, 10.5, 0, 10, 10.25, 10, 300, 200,
       ORDER_FILLED, 100, 10.25},
      {"LMT BUY above a trade below it", ORDER_BUY, ORDER_LMT, ORDER_DAY, 100, 10.25, 0, 9.75, 10.5,
       10, 300, 200, ORDER_FILLED, 100, 10.25},
      {"LMT SELL waits above the bid", ORDER_SELL, ORDER_LMT, ORDER_DAY, 100, 10.5, 0, 10, 10.75,
       10.25, 300, 200, ORDER_SUBMITTED, 0, 0},
      {"LMT SELL below a trade above it", ORDER_SELL, ORDER_LMT, ORDER_DAY, 100, 10.25, 0, 10,
       10.75, 10.5, 300, 200, ORDER_FILLED, 100, 10.25},
      {"STP SELL triggered at the bid", ORDER_SELL, ORDER_STP, ORDER_DAY, 100, 0, 9.75, 9.5, 9.75,
       9.75, 300, 200, ORDER_FILLED, 100, 9.5},
      {"STPLMT BUY becomes a limit", ORDER_BUY, ORDER_STPLMT, ORDER_DAY, 100, 10.5, 10.25, 10.25,
       10.75, 10.25, 300, 200, ORDER_FILLED, 100, 10.5},
      {"MIT BUY below its trigger", ORDER_BUY, ORDER_MIT, ORDER_DAY, 100, 0, 9.75, 9.5, 9.75, 9.5,
       300, 200, ORDER_FILLED, 100, 9.75},
      {"LIT SELL above its trigger", ORDER_SELL, ORDER_LIT, ORDER_DAY, 100, 10.5, 10.5, 10.5, 10.75,
       10.5, 300, 200, ORDER_FILLED, 100, 10.5},
      {"IOC not filled is cancelled", ORDER_BUY, ORDER_LMT, ORDER_IOC, 100, 9.5, 0, 10, 10.25, 10,
       300, 200, ORDER_CANCELLED, 0, 0},
      {"REL is not simulated", ORDER_BUY, ORDER_REL, ORDER_DAY, 100, 0, 0, 10, 10.25, 10, 300, 200,
       ORDER_CANCELLED, 0, 0},
      // An empty ask books nothing: a fill needs at least one.
      {"MKT BUY with no ask size waits", ORDER_BUY, ORDER_MKT, ORDER_DAY, 100, 0, 0, 10, 10.25, 10,
       300, 0, ORDER_SUBMITTED, 0, 0},
  };
  // Each case uses a fresh record whose ask size is 0, so nothing fills at placing. It then
  // applies the second quote once and frees every record before the next case.
  for (auto &c : cases) {
    mqt *r = quoted("IBM", 10, 10.25, 10, 300, 0);  // no ask size: nothing fills at placing
    r->ask_size = 0;
    // The account is empty here, not the fixture's PAPER1.
    order_rec *o = paper(r, c.action, c.type, c.qty, c.limit, c.aux, "", c.tif);
    ASSERT_EQ(place_order(o), 1) << c.name;
    quote(r, c.bid, c.ask, c.last, c.bid_size, c.ask_size);
    update_orders_on_quote(r);
    EXPECT_EQ(o->status, c.status) << c.name;
    EXPECT_EQ(o->filled, c.filled) << c.name;
    if (c.filled) {
      EXPECT_DOUBLE_EQ(o->avg_fill_price, c.price) << c.name;
    }
    delete_order(o);
    free_all_mqts();
  }
}

// The buy joins the queue behind the 300 shown at 10.00. Trades at the limit use up that queue
// first: 200 leaves 100 ahead, then 150 more clears those 100 and fills 50 of ours. That leaves 50
// remaining and sets the partly filled flag.
TEST_F(PaperOrders, QueuedLimitFillsOnlyAfterTheSizeAheadHasTraded) {
  mqt *r = quoted("IBM", 10, 10.25, 10.25, 300, 200);
  r->depth_bids[0] = {10.0, 300};
  order_rec *o = paper(r, ORDER_BUY, ORDER_LMT, 100, 10.0);
  ASSERT_EQ(place_order(o), 1);
  EXPECT_EQ(o->status, (uint32_t)ORDER_SUBMITTED);
  EXPECT_EQ(o->queue_depth, 300);

  quote(r, 10, 10.25, 10, 300, 200, 200);  // 200 traded at the limit
  update_orders_on_quote(r);
  EXPECT_EQ(o->queue_depth, 100);
  EXPECT_EQ(o->filled, 0);
  quote(r, 10, 10.25, 10, 300, 200, 150);  // 150 more: 50 of ours trade
  update_orders_on_quote(r);
  EXPECT_EQ(o->filled, 50);
  EXPECT_EQ(o->remaining, 50);
  EXPECT_EQ(o->status, (uint32_t)ORDER_SUBMITTED);
  EXPECT_TRUE(o->flags & ORDER_F_PARTLY_FILLED);
}

// Depth updates lower the queue only on the order's side (0 here for a buy) and only at its limit
// price, and only downward: 120 replaces 300, but a later 200 leaves 120.
TEST_F(PaperOrders, SmallerDepthAtTheLimitLowersTheQueue) {
  mqt *r = quoted("IBM", 10, 10.25, 10.25, 300, 200);
  r->depth_bids[0] = {10.0, 300};
  order_rec *o = paper(r, ORDER_BUY, ORDER_LMT, 100, 10.0);
  place_order(o);
  order_depth_update(r, 1, 10.0, 50);  // the other side: no change
  order_depth_update(r, 0, 9.75, 50);  // another price: no change
  EXPECT_EQ(o->queue_depth, 300);
  order_depth_update(r, 0, 10.0, 120);
  EXPECT_EQ(o->queue_depth, 120);
  order_depth_update(r, 0, 10.0, 200);  // a larger size does not raise it
  EXPECT_EQ(o->queue_depth, 120);
}

TEST_F(PaperOrders, QueueDepthWalksTheRowsOfTheOrdersSide) {
  struct {
    const char *name;
    int action;
    double limit;
    int depth;
  } cases[] = {
      {"BUY at a bid row", ORDER_BUY, 9.75, 40},
      {"BUY above the best bid is first", ORDER_BUY, 10.5, 0},
      {"BUY below every row: a tenth of the sum", ORDER_BUY, 8, (100 + 40) / 10},
      {"SELL at an ask row", ORDER_SELL, 11, 70},
      // As for a BUY: an ask row above the limit ends the walk.
      {"SELL below the best ask is first", ORDER_SELL, 10.75, 0},
      {"SELL above every row", ORDER_SELL, 12, (60 + 70) / 10},
  };
  // A limit equal to a row's price waits behind that row's size. A limit better than the best row
  // is first, with 0 ahead. A limit past every row gets a tenth of the rows' total: (100 + 40) /
  // 10 = 14 for a BUY at 8.
  for (auto &c : cases) {
    mqt *r = quoted("IBM", 10, 10.75, 10.25, 0, 0);
    r->depth_bids[0] = {10, 100};
    r->depth_bids[1] = {9.75, 40};
    r->depth_asks[0] = {10.8, 60};
    r->depth_asks[1] = {11, 70};
    order_rec *o = paper(r, c.action, ORDER_LMT, 100, c.limit);
    place_order(o);
    EXPECT_EQ(o->queue_depth, c.depth) << c.name;
    free_all_mqts();
  }
}

// A buy stop at 10.5 is held as pre-submitted. The quote with last 10.25 leaves it alone. Once bid
// and last reach 10.5, it becomes a market order, fills at the ask of 10.75, and the last queued
// sound is 3.
TEST_F(PaperOrders, StopIsPreSubmittedThenFillsAsAMarketOrderAtTheAsk) {
  mqt *r = quoted("IBM", 10, 10.25, 10, 300, 200);
  order_rec *o = paper(r, ORDER_BUY, ORDER_STP, 100, 0, 10.5);
  place_order(o);
  EXPECT_EQ(o->status, (uint32_t)ORDER_PRE_SUBMITTED);
  quote(r, 10.25, 10.5, 10.25, 300, 200);
  update_orders_on_quote(r);
  EXPECT_EQ(o->status, (uint32_t)ORDER_PRE_SUBMITTED);
  quote(r, 10.5, 10.75, 10.5, 300, 200);
  update_orders_on_quote(r);
  EXPECT_EQ(order_type(o), ORDER_MKT);
  EXPECT_EQ(o->status, (uint32_t)ORDER_FILLED);
  EXPECT_DOUBLE_EQ(o->avg_fill_price, 10.75);
  EXPECT_EQ(sounds().back(), 3);
}

TEST_F(PaperOrders, TrailingStopFollowsTheTradeAndFills) {
  mqt *r = quoted("IBM", 10, 10.25, 10, 300, 200);
  order_rec *o = paper(r, ORDER_SELL, ORDER_TRAIL, 100, 10, 0.5);
  place_order(o);
  EXPECT_DOUBLE_EQ(o->trail_stop, 9.5);
  EXPECT_DOUBLE_EQ(o->relay.limit, 0);
  quote(r, 11, 11.25, 11, 300, 200);  // up: the stop follows
  update_orders_on_quote(r);
  EXPECT_DOUBLE_EQ(o->trail_stop, 10.5);
  quote(r, 10.75, 11, 10.75, 300, 200);  // down: it stays
  update_orders_on_quote(r);
  EXPECT_DOUBLE_EQ(o->trail_stop, 10.5);
  EXPECT_EQ(o->filled, 0);
  quote(r, 10.25, 10.5, 10.5, 300, 200);
  update_orders_on_quote(r);
  EXPECT_EQ(o->status, (uint32_t)ORDER_FILLED);
  EXPECT_DOUBLE_EQ(o->avg_fill_price, 10.25);
}

// Without a starting price a BUY trail starts at the first trade, not at
// "0 + aux", which every price is above.
TEST_F(PaperOrders, BuyTrailWithoutStartingPriceStartsAtTheTrade) {
  // The stop starts at the trade plus aux: 10 + 0.5 = 10.5. A trade at 9.5 lowers it to 10, and a
  // trade back at 10 reaches it and fills at the ask of 10.25.
  mqt *r = quoted("IBM", 10, 10.25, 10, 300, 200);
  order_rec *o = paper(r, ORDER_BUY, ORDER_TRAIL, 100, 0, 0.5);
  place_order(o);
  EXPECT_EQ(o->filled, 0);
  EXPECT_DOUBLE_EQ(o->trail_stop, 10.5);
  quote(r, 9.5, 9.75, 9.5, 300, 200);  // down: the stop follows
  update_orders_on_quote(r);
  EXPECT_DOUBLE_EQ(o->trail_stop, 10);
  EXPECT_EQ(o->filled, 0);
  quote(r, 10, 10.25, 10, 300, 200);
  update_orders_on_quote(r);
  EXPECT_EQ(o->status, (uint32_t)ORDER_FILLED);
  EXPECT_DOUBLE_EQ(o->avg_fill_price, 10.25);
}

TEST_F(PaperOrders, FilledParentReleasesItsChildren) {
  // The parent is placed without ORDER_TRANSMIT and with no ask size, so it can neither fill nor
  // be sent. The child stop then waits on it, with the parent's order id as its group id. The
  // quote with ask size 200 fills the parent and frees the child to pre-submitted.
  mqt *r = quoted("IBM", 10, 10.25, 10, 300, 0);
  r->ask_size = 0;
  order_rec *parent = paper(r, ORDER_BUY, ORDER_LMT, 100, 10.25);
  parent->relay.type &= ~ORDER_TRANSMIT;
  place_order(parent);
  order_rec *stop = paper(r, ORDER_SELL, ORDER_STP, 100, 0, 9.5);
  stop->relay.parent_id = parent->relay.order_id;
  place_order(stop);
  EXPECT_TRUE(stop->flags & ORDER_F_WAITING);
  EXPECT_EQ(stop->group_id, parent->relay.order_id);
  quote(r, 10, 10.25, 10, 300, 200);
  update_orders_on_quote(r);
  EXPECT_EQ(parent->status, (uint32_t)ORDER_FILLED);
  EXPECT_EQ(stop->status, (uint32_t)ORDER_PRE_SUBMITTED);
  EXPECT_FALSE(stop->flags & ORDER_F_WAITING);
}

// A group sent order by order (the last one transmitting) works as one:
// an entry that crosses the market fills only once its children are in
// place, they start working at that fill, a stop already crossed fires at
// once and takes its one-cancels-other target with it; an order two levels
// down (a bounce's re-entry under its target) waits, shown PreSubmitted.
TEST_F(PaperOrders, AGroupWorksOnceItsLastOrderIsTransmitted) {
  // Places a 100-share child of parent in the OCA group oca. With transmit false, ORDER_TRANSMIT
  // is cleared and the group waits for a later order.
  auto child = [&](mqt *r, order_rec *parent, int action, int type, double limit, double aux,
                   bool transmit, const char *oca) {
    order_rec *c = paper(r, action, type, 100, limit, aux);
    c->relay.parent_id = parent->relay.order_id;
    if (!transmit) c->relay.type &= ~ORDER_TRANSMIT;
    strcpy(c->relay.oca, oca);
    place_order(c);
    return c;
  };
  {
    mqt *r = quoted("IBM", 10, 10.25, 10);
    order_rec *entry = paper(r, ORDER_BUY, ORDER_LMT, 100, 10.50);
    entry->relay.type &= ~ORDER_TRANSMIT;
    place_order(entry);
    // The entry crosses the ask but waits until the target, the group's transmitting order, is
    // placed.
    EXPECT_EQ(entry->filled, 0);  // not yet sent as a group
    order_rec *stop = child(r, entry, ORDER_SELL, ORDER_STP, 0, 10.40, false, "G1");
    order_rec *target = child(r, entry, ORDER_SELL, ORDER_LMT, 11.00, 0, true, "G1");
    // Once the group goes out the entry fills. The sell stop at 10.40 is above the bid of 10, so
    // it fires at once at 10, cancels its G1 target, and leaves a flat position.
    EXPECT_EQ(entry->status, (uint32_t)ORDER_FILLED);
    EXPECT_EQ(stop->status, (uint32_t)ORDER_FILLED);
    EXPECT_DOUBLE_EQ(stop->avg_fill_price, 10);
    EXPECT_EQ(target->status, (uint32_t)ORDER_CANCELLED);
    EXPECT_EQ(r->paper_quantity, 0);
  }
  {
    mqt *r = quoted("MSFT", 20, 20.25, 20);
    order_rec *main = paper(r, ORDER_BUY, ORDER_LMT, 100, 20.50);
    main->relay.type &= ~ORDER_TRANSMIT;
    place_order(main);
    order_rec *target = child(r, main, ORDER_SELL, ORDER_LMT, 21.00, 0, false, "");
    order_rec *again = child(r, target, ORDER_BUY, ORDER_LMT, 20.50, 0, true, "");
    EXPECT_EQ(main->status, (uint32_t)ORDER_FILLED);
    // The target, one level down, starts working and is marked transmitted. Its own child waits as
    // pre-submitted until a quote at 21 fills the target and releases it.
    EXPECT_EQ(target->status, (uint32_t)ORDER_SUBMITTED);
    EXPECT_FALSE(target->flags & ORDER_F_WAITING);
    EXPECT_TRUE(target->relay.type & ORDER_TRANSMIT);
    EXPECT_EQ(again->status, (uint32_t)ORDER_PRE_SUBMITTED);
    EXPECT_TRUE(again->flags & ORDER_F_WAITING);
    quote(r, 21, 21.25, 21, 500, 500);
    update_orders_on_quote(r);
    EXPECT_EQ(target->status, (uint32_t)ORDER_FILLED);
    EXPECT_FALSE(again->flags & ORDER_F_WAITING);
  }
}

TEST_F(PaperOrders, OcaGroupAcrossSymbolsIsReducedThenCancelled) {
  mqt *ibm = quoted("IBM", 10, 10.25, 10, 300, 0);
  mqt *msft = quoted("MSFT", 20, 20.25, 20, 300, 0);
  // No ask size on either record, so neither order fills when placed.
  ibm->ask_size = msft->ask_size = 0;
  order_rec *a = paper(ibm, ORDER_BUY, ORDER_MKT, 100, 0);
  order_rec *b = paper(msft, ORDER_BUY, ORDER_LMT, 100, 19);
  // Sixteen characters: the whole field, compared over its width.
  strcpy(a->relay.oca, "0123456789ABCDEF");
  strcpy(b->relay.oca, "0123456789ABCDEF");
  place_order(a);
  place_order(b);
  // An IBM fill of 40 takes 40 off the MSFT member of the same OCA group, leaving 60. When a fills
  // completely, b drops to 0 and is cancelled.
  quote(ibm, 10, 10.25, 10, 300, 40);
  update_orders_on_quote(ibm);
  EXPECT_EQ(a->filled, 40);
  EXPECT_EQ(b->remaining, 60);
  EXPECT_EQ(b->status, (uint32_t)ORDER_SUBMITTED);
  quote(ibm, 10, 10.25, 10, 300, 500);
  update_orders_on_quote(ibm);
  EXPECT_EQ(a->status, (uint32_t)ORDER_FILLED);
  EXPECT_EQ(b->remaining, 0);
  EXPECT_EQ(b->status, (uint32_t)ORDER_CANCELLED);
}

TEST_F(PaperOrders, CancellingAnOcaMemberCancelsEachOtherMemberOnce) {
  mqt *ibm = quoted("IBM", 10, 10.25, 10, 300, 0);
  mqt *msft = quoted("MSFT", 20, 20.25, 20, 300, 0);
  ibm->ask_size = msft->ask_size = 0;
  std::vector<order_rec *> group = {paper(ibm, ORDER_BUY, ORDER_LMT, 100, 9),
                                    paper(msft, ORDER_BUY, ORDER_LMT, 100, 19),
                                    paper(msft, ORDER_SELL, ORDER_LMT, 100, 21)};
  order_rec *other = paper(msft, ORDER_BUY, ORDER_LMT, 100, 18);
  for (order_rec *o : group) place_order(o);
  place_order(other);
  // group[2] is cancelled before it gets the OCA text.
  ASSERT_EQ(cancel_order(group[2]), 1);  // cancelled before it joins the group
  for (order_rec *o : group) strcpy(o->relay.oca, "G1");
  sounds().clear();
  ASSERT_EQ(cancel_order(group[0]), 1);
  for (order_rec *o : group) EXPECT_EQ(o->status, (uint32_t)ORDER_CANCELLED);
  EXPECT_EQ(other->status, (uint32_t)ORDER_SUBMITTED);
  // Cancelling group[0] cancels group[1] too. Each of the two orders that were still working
  // queues sound 4 once; the already cancelled group[2] queues none, and the unrelated order keeps
  // working.
  EXPECT_EQ(sounds(), (std::vector<int>{4, 4}));  // the two still working, once each
}

TEST_F(PaperOrders, LettersRunOutAfterTheTwentySixth) {
  mqt *r = quoted("IBM", 10, 10.25, 10);
  // next_order_letter gives 'A' to 'Z' in turn as each is taken, and 0 when all 26 are in use.
  for (int i = 0; i < 26; i++) {
    int letter = next_order_letter(r);
    ASSERT_EQ(letter, 'A' + i);
    set_order_letter(create_order(r), letter);
  }
  EXPECT_EQ(next_order_letter(r), 0);
  // A freed letter is given again.
  order_rec *c = r->orders->next->next;
  cancel_order(c);
  delete_order(c);
  EXPECT_EQ(next_order_letter(r), 'C');
}

TEST_F(PaperOrders, BrokerOrdersTakeTheirFamilysLetters) {
  mqt *r = quoted("IBM", 10, 10.25, 10);
  order_rec *parent = create_order(r);
  parent->relay.order_id = 10;
  order_rec *child = create_order(r);
  child->relay.order_id = 11;
  child->relay.parent_id = 10;
  order_rec *single = create_order(r);
  single->relay.order_id = 12;
  // Broker orders get lower-case letters: the parent's 'a' also goes to its child, which is marked
  // waiting, and a single order gets 'b'. A child reported after its parent already has a letter
  // gets upper-case 'A' instead.
  assign_order_letter(parent);  // a parent gives its letter to its children
  EXPECT_EQ(parent->letter, 'a');
  EXPECT_EQ(child->letter, 'a');
  EXPECT_TRUE(child->flags & ORDER_F_WAITING);
  assign_order_letter(single);
  EXPECT_EQ(single->letter, 'b');
  order_rec *late = create_order(r);  // reported after its parent
  late->relay.order_id = 13;
  late->relay.parent_id = 10;
  assign_order_letter(late);
  EXPECT_EQ(late->letter, 'A');
}

TEST_F(PaperOrders, RealTrailingStopIsTrailedHere) {
  mqt *r = quoted("IBM", 10, 10.25, 10);
  order_rec *o = create_order(r);
  // This order has no ORDER_SIMULATED bit, so it is a real order: the stop is moved here, but
  // nothing fills.
  o->relay.type = order_type_word(ORDER_BUY, ORDER_GTC, ORDER_TRAIL) | ORDER_TRANSMIT;
  o->relay.quantity = 100;
  o->relay.aux = 0.5;
  o->trail_stop = 10.5;
  o->status = ORDER_PRE_SUBMITTED;
  quote(r, 9.5, 9.75, 9.5, 100, 100);
  // A trade at 9.5 lowers the buy stop from 10.5 to 9.5 + 0.5 = 10. The rise that follows leaves
  // it at 10. Over both quotes exactly one sound, 7, is queued.
  update_orders_on_quote(r);
  EXPECT_DOUBLE_EQ(o->trail_stop, 10);
  quote(r, 10, 10.25, 10.25, 100, 100);  // up: a BUY's stop stays
  update_orders_on_quote(r);
  EXPECT_DOUBLE_EQ(o->trail_stop, 10);
  EXPECT_EQ(o->filled, 0);
  EXPECT_EQ(sounds(), (std::vector<int>{7}));
}

TEST_F(PaperOrders, OcaTextsStayWithinTheirField) {
  mqt *r = quoted("VERYLONGSYMBOLNAME.EXCHANGE", 10, 10.25, 10);
  order_rec *a = create_order(r);
  set_order_letter(a, 'B');
  char oca[ORDER_TEXT_OCA + 1];
  // The text is "<letter>_<symbol>" cut to ORDER_TEXT_OCA characters, 16 here.
  order_oca_group(a, oca);
  EXPECT_EQ(std::string(oca), "B_VERYLONGSYMBOL");
  strcpy(a->relay.oca, oca);
  a->oca_number = 7;
  order_rec *b = create_order(r);
  set_order_letter(b, 'B');
  // A second order with the same letter gets the same text and takes oca_number 7 from the order
  // that already uses it.
  order_oca_group(b, oca);
  EXPECT_EQ(std::string(oca), "B_VERYLONGSYMBOL");
  EXPECT_EQ(b->oca_number, 7);
}

TEST_F(PaperOrders, WindowsAreToldByTheOrdersSerialAndDoneOrdersAgeAway) {
  MessageSink sink;
  mqt *r = quoted("IBM", 10, 10.25, 10, 300, 200);
  r->quote_epoch = 1000;
  order_rec *o = paper(r, ORDER_BUY, ORDER_MKT, 100, 0);
  o->window = sink.wnd;
  uint32_t serial = o->serial;
  place_order(o);
  ASSERT_EQ(o->status, (uint32_t)ORDER_FILLED);
  ASSERT_GT(sink.count(WM_ORDER_STATUS), 0);
  // Every status message carries the order's serial as lparam, not a pointer, so a window can look
  // the order up again by serial.
  for (auto &m : sink.got) EXPECT_EQ(m.lparam, (kv_lparam)serial);
  EXPECT_EQ(find_order_by_serial(serial), o);

  // 3 s after the fill the order is marked stale and one removal message is sent. At 18 s it is
  // finished, unlinked from the record and from lookup by serial, and the last message still
  // carries its serial.
  r->quote_epoch = 1003;  // 3 s after the fill: stale
  update_orders_on_quote(r);
  EXPECT_TRUE(o->flags & ORDER_F_STALE);
  EXPECT_EQ(sink.count(WM_ORDER_REMOVED), 1);
  r->quote_epoch = 1018;  // 15 s later: finished
  update_orders_on_quote(r);
  EXPECT_TRUE(o->flags & ORDER_F_FINISHED);
  EXPECT_EQ(get_mqt_orders(r), nullptr);
  EXPECT_EQ(find_order_by_serial(serial), nullptr);
  EXPECT_EQ(sink.got.back().lparam, (kv_lparam)serial);
}

TEST_F(PaperOrders, PaperIdsComeFromACounterKeptInTheSettings) {
  mqt *r = quoted("IBM", 10, 10.25, 10, 300, 0);
  r->ask_size = 0;
  order_rec *a = paper(r, ORDER_BUY, ORDER_LMT, 10, 9);
  order_rec *b = paper(r, ORDER_BUY, ORDER_LMT, 10, 9);
  place_order(a);
  place_order(b);
  // Perm ids come out one after another, and a paper order's relay id equals its perm id.
  EXPECT_EQ(b->perm_id, a->perm_id + 1);
  EXPECT_EQ(a->relay.order_id, a->perm_id);
  EXPECT_NE(a->serial, b->serial);
}

TEST_F(PaperOrders, RepricingAStudyOrderNeverDividesByZero) {
  struct {
    const char *name;
    double tick;
    int multiple, offset, down;
    double line, limit;
    int result;
  } cases[] = {
      {"multiple 0 counts as 1", 0.25, 0, 0, 1, 10.3, 10.25, 1},
      {"rounded up to two ticks", 0.25, 2, 0, 0, 10.3, 10.5, 1},
      {"offset in ticks", 0.25, 1, -2, 1, 10.3, 9.75, 1},
      {"no tick: nothing moves", 0, 1, 0, 1, 10.3, 9, 0},
  };
  // Case "rounded up to two ticks": with tick 0.25 and multiple 2 the step is 0.5, so 10.3 goes up
  // to 10.5. With an offset of -2 ticks, 10.25 becomes 9.75. With tick 0, the call returns 0 and
  // the limit stays at 9.
  for (auto &c : cases) {
    mqt *r = quoted("IBM", 10, 10.25, 10, 300, 0);
    r->ask_size = 0;
    order_rec *o = paper(r, ORDER_BUY, ORDER_LMT, 100, 9);
    place_order(o);
    EXPECT_EQ(reprice_study_order(o, c.line, c.tick, c.multiple, c.offset, c.down), c.result)
        << c.name;
    EXPECT_DOUBLE_EQ(o->relay.limit, c.limit) << c.name;
    free_all_mqts();
  }
}

// A study line keeps a working order on it; once the order has ended
// (filled, cancelled, gone from the lists) the line lets it go, and may
// take another order or be hidden or deleted again.
TEST_F(PaperOrders, AStudyLineLetsAnEndedOrderGo) {
  enum { WORKING, FILLED, CANCELLED, DELETED };
  struct {
    const char *name;
    int end;
  } cases[] = {{"working", WORKING}, {"filled", FILLED}, {"cancelled", CANCELLED},
               {"deleted", DELETED}};
  for (auto &c : cases) {
    mqt *r = quoted("IBM", 10, 10.25, 10, 300, 0);
    r->tick_size = 0.25;
    order_rec *o = paper(r, ORDER_BUY, ORDER_LMT, 100, 9);
    ASSERT_EQ(place_order(o), 1);
    float line_values[1] = {9.5f};
    StudyDef line{};
    line.outputs = line_values;
    line.output_len = 1;
    line.attached_order = o->relay.order_id;
    // The line value 9.5 is already on the 0.25 grid, so a working order is moved to a limit of
    // exactly 9.5.
    line.attach_word = 1u | 1u << 1;  // down, every tick, no offset
    chart_rec chart{};
    chart.header.bar_count = 1;
    chart.header.flags = CHART_ORDER_ATTACHED;
    chart.mqt = r;
    chart.studies = &line;
    o->flags |= ORDER_F_STUDY;
    if (c.end == FILLED) {
      // An ask of 9 meets the buy limit of 9, so the order fills.
      quote(r, 8.75, 9, 9, 300, 300);
      update_orders_on_quote(r);
      ASSERT_EQ(o->status, (uint32_t)ORDER_FILLED) << c.name;
    }
    if (c.end == CANCELLED) cancel_order(o);
    if (c.end == DELETED) delete_order(o);
    // The id is kept to check that a working order stays attached.
    int32_t id = line.attached_order;
    reprice_attached_order(&chart, &line);
    if (c.end == WORKING) {
      EXPECT_EQ(line.attached_order, id) << c.name;
      EXPECT_TRUE(chart.header.flags & CHART_ORDER_ATTACHED) << c.name;
      EXPECT_DOUBLE_EQ(o->relay.limit, 9.5) << c.name;
    } else {
      EXPECT_EQ(line.attached_order, 0) << c.name;
      EXPECT_EQ(line.attach_word & 0xFFFFu, 0u) << c.name;
      EXPECT_FALSE(chart.header.flags & CHART_ORDER_ATTACHED) << c.name;
      if (c.end != DELETED) EXPECT_FALSE(o->flags & ORDER_F_STUDY) << c.name;
    }
    free_all_mqts();
  }
}

// A triggered BUY stop on a spread buys the first leg, sells the second and
// hedges the value difference; a hedge without a price gets no order.
TEST_F(PaperOrders, TriggeredSpreadOrderBecomesLegOrders) {
  // Runs with the hedge priced at 400 and then unpriced (0).
  for (double hedge_last : {400.0, 0.0}) {
    mqt *es = quoted("ES", 4999.75, 5000.25, 5000, 10, 10);
    es->multiplier = 50;
    mqt *ym = quoted("YM", 39999, 40001, 40000, 10, 10);
    ym->multiplier = 5;
    mqt *dia = quoted("DIA", 399.5, 400.5, hedge_last, 1000, 1000);
    mqt *s = quoted("S~ES~YM", 1, 2, 1.5, 10, 10);
    s->flags |= MQT_SPREAD;
    s->leg1 = es;
    s->leg2 = ym;
    s->leg_ratio[0] = 1;
    s->leg_ratio[1] = -10;
    order_rec *o = paper(s, ORDER_BUY, ORDER_STP, 2, 0, 2.0);
    order_rec *child = paper(s, ORDER_SELL, ORDER_STP, 2, 0, 1.0);  // its protective stop
    place_order(o);
    child->relay.parent_id = o->relay.order_id;
    place_order(child);
    // The buy stop at 2 waits while the spread trades at 1.5. A last of 2 triggers it: the spread
    // order is cancelled and replaced by leg orders, and its protective stop stops waiting.
    EXPECT_EQ(o->status, (uint32_t)ORDER_PRE_SUBMITTED);
    update_orders_on_quote(s);
    EXPECT_EQ(es->orders, nullptr);  // not yet triggered
    s->last = 2;
    update_orders_on_quote(s);
    EXPECT_EQ(o->status, (uint32_t)ORDER_CANCELLED);
    EXPECT_EQ(child->status, (uint32_t)ORDER_PRE_SUBMITTED);
    EXPECT_FALSE(child->flags & ORDER_F_WAITING);
    ASSERT_NE(es->orders, nullptr);
    ASSERT_NE(ym->orders, nullptr);
    EXPECT_EQ(order_action(es->orders), ORDER_BUY);
    EXPECT_EQ(es->orders->filled, 2);  // paper legs fill at once
    EXPECT_EQ(order_action(ym->orders), ORDER_SELL);
    // The first leg has ratio 1, so it is bought; the second has -10, so it is sold, as a GTC
    // order.
    EXPECT_EQ(order_tif(ym->orders), ORDER_GTC);
    if (hedge_last > 0) {
      // |50 x 5000 - 5 x 40000| / 400
      ASSERT_NE(dia->orders, nullptr);
      EXPECT_EQ(order_action(dia->orders), ORDER_SELL);
      // The leg values differ by 50 x 5000 - 5 x 40000 = 50000, and 50000 / 400 = 125 shares of
      // the hedge.
      EXPECT_EQ(dia->orders->filled, 125);
    } else {
      EXPECT_EQ(dia->orders, nullptr);
    }
    free_all_mqts();
  }
  // A zero or negative price gives 0. A value of -100 at 40 is 2.5 in size, which becomes 3.
  EXPECT_EQ(hedge_quantity(100, 0), 0);
  EXPECT_EQ(hedge_quantity(100, -1), 0);
  EXPECT_EQ(hedge_quantity(-100, 40), 3);
}

TEST_F(PaperOrders, StatusOfAnUnknownIdIsReported) {
  StatusCapture status;
  // An id with no order is reported in the status rather than ignored; copy_advisor_fields given
  // nulls returns 0 and reports it.
  g_tws_error_hooks.set_status_by_id(4242, ORDER_CANCELLED);
  EXPECT_TRUE(status.saw("Can't find order id 4242"));
  EXPECT_EQ(copy_advisor_fields(nullptr, nullptr), 0);
  EXPECT_TRUE(status.saw("NULL order pointer"));
}

}  // namespace
