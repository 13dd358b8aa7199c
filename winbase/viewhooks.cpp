// The chart view's table of trading dialogs (winbase/viewhooks.h).
#include "winbase/viewhooks.h"

chart_view_hooks g_chart_view_hooks;
