// The parameter rows Ferlume1's studies are computed with by the tests
// that run them over whole charts (ferlume1_test.cpp, and
// widths/ferlume1_widths_test.cpp): each study's defaults by index, and
// variants that take its kernels' other paths.
#pragma once

struct inc_case {
  int index, period, price, method;
  double p1, p2, p3;
  bool via_engine_average;  // moving averages seeded from a float slot
};

inline const inc_case kInc[] = {
    {0, 7, 0, 0, 14, 28, 0, false},        {0, 10, 0, 0, 90, 40, 0, false},
    {1, 10, 4, 0, 0, 0, 0, false},         {2, 20, 0, 0, 0, 0, 0, true},
    {2, 14, 0, 1, 0, 0, 0, true},          {2, 9, 0, 3, 0, 0, 0, true},
    {3, 25, 4, 0, 13, 0, 0, false},        {4, 25, 4, 0, 13, 9, 0, false},
    {5, 20, 4, 0, 0, 0, 0, false},         {6, 20, 6, 0, 1.5, 0, 0, false},
    {7, 20, 4, 0, 0, 0, 0, false},         {8, 20, 4, 0, 4, 1, 0, false},
    {6, 1, 4, 0, 2, 0, 0, false},          {7, 33, 3, 0, 0, 0, 0, false},
    {8, 125, 4, 0, 1, 0, 0, false},        {8, 126, 4, 0, 1, 0, 0, false},
    {9, 20, 4, 0, 1, 0, 0, true},          {9, 10, 4, 1, 2, 0, 0, true},
    {10, 0, 4, 0, 0.02, 0.02, 0.2, false}, {11, 14, 4, 0, 0, 0, 0, false},
    {12, 14, 4, 0, 0, 0, 0, false},        {13, 14, 4, 0, 9, 0, 0, false},
    {14, 20, 4, 0, 0, 0, 0, false},        {14, 5, 14, 0, 0, 0, 0, false},
    {15, 20, 4, 0, 1, 0, 0, true},         {15, 10, 4, 1, 5, 0, 0, true},
    {15, 10, 14, 2, 4, 0, 0, true},        {16, 20, 0, 0, 0, 0, 0, false},
    {17, 20, 0, 0, 0, 0, 0, false},
    // smoothings over one bar: weights of 1 in the seeds and the blocks
    {3, 1, 4, 0, 1, 0, 0, false},          {4, 25, 4, 0, 13, 1, 0, false},
    {13, 14, 4, 0, 1, 0, 0, false},        {8, 7, 4, 0, 2, 0, 0, false},
};
