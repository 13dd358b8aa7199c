// The last day of a symbol's price file as the quote of a record that no
// quote source has filled: a market window of a symbol the live source does
// not move (the test feed moves TEST only, and nothing moves while quote
// collection is off) shows that day's prices and its change against the
// day before, not zeros.
#pragma once

struct mqt;

// Fills last, open, high, low, volume, quote date and, when the file holds
// an earlier day, prev_close and the day's percentages against it from the
// daily price file, else from the one-minute file. 1 when the record took them; 0 when it has a quote
// already or neither file has a bar. Reads the file without g_chart_lock
// and takes the lock to fill the record; a quote stored meanwhile wins.
int quote_from_price_file(mqt* record);
