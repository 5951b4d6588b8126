#pragma once
// Min and max of two integers and of two doubles, used by the
// geometry tables, the candidate box and the time budget.

inline int Min(int a, int b) { return a < b ? a : b; }
inline int Max(int a, int b) { return a > b ? a : b; }
inline double Min(double a, double b) { return a < b ? a : b; }
inline double Max(double a, double b) { return a > b ? a : b; }
