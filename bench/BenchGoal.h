#pragma once

// The goals of a benchmark program, declared in its source beside its benchmarks.
// The program tells them on `--goals`, and the table at the end of make bench
// (GoalTable.cpp) judges each on the figures of the program's JSON output.
#include <span>

// A figure of one run: a counter, or "real_time", the time per iteration. The run
// is named as registered, with its arguments ("Tick_after/inside_another_timer:1").
struct BenchFigure {
    const char* run;
    const char* counter;
};

enum class GoalBound {
    AtMost,
    AtLeast,
    Exactly,
    // The goal is a multiple of the baseline.
    AtMostTimesBaseline,
    AtLeastTimesBaseline,
    // The goal is what the figure may exceed the baseline by.
    AtMostPlusBaseline,
    // No goal: the figure is shown beside its baseline, for scale, and judged on nothing.
    Figure,
};

struct BenchGoal {
    const char* measures;
    BenchFigure figure;
    // Of the figure and of a goal that is no multiple; "real_time" is converted to it.
    const char* unit;
    GoalBound bound;
    double goal;
    // The bare baseline measured in the same run, shown beside the figure as a ratio;
    // for the bounds that name it, what the figure is judged against. The other
    // bounds judge the figure against the goal alone, a limit.
    const char* baselineName = nullptr;
    BenchFigure baseline = {nullptr, nullptr};
};

// With --goals as the only argument: writes the goals to standard output as JSON and
// returns true, for the program to end at once.
bool PrintGoalsIfAsked(int argc, char** argv, std::span<const BenchGoal> goals);
