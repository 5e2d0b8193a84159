#include "bench/BenchGoal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>

namespace {

const char* boundName(GoalBound bound)
{
    switch (bound) {
    case GoalBound::AtMost:
        return "at most";
    case GoalBound::AtLeast:
        return "at least";
    case GoalBound::Exactly:
        return "exactly";
    case GoalBound::AtMostTimesBaseline:
        return "at most times baseline";
    case GoalBound::AtLeastTimesBaseline:
        return "at least times baseline";
    case GoalBound::AtMostPlusBaseline:
        return "at most plus baseline";
    case GoalBound::Figure:
        return "figure";
    }
    return "";
}

} // namespace

bool PrintGoalsIfAsked(int argc, char** argv, std::span<const BenchGoal> goals)
{
    if (argc != 2 || std::strcmp(argv[1], "--goals") != 0)
        return false;
    QJsonArray list;
    for (const BenchGoal& goal : goals) {
        QJsonObject object{
            {"measures", goal.measures},
            {"run", goal.figure.run},
            {"counter", goal.figure.counter},
            {"unit", goal.unit},
            {"bound", boundName(goal.bound)},
            {"goal", goal.goal},
        };
        if (goal.baselineName) {
            object["baseline_name"] = goal.baselineName;
            object["baseline_run"] = goal.baseline.run;
            object["baseline_counter"] = goal.baseline.counter;
        }
        list.append(object);
    }
    std::fputs(QJsonDocument(list).toJson().constData(), stdout);
    return true;
}
