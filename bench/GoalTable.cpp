// The table at the end of make bench: every goal that the benchmark programs declare
// (bench/BenchGoal.h), its figure beside the bare baseline measured in the same run,
// and whether it was met.
//
//     goal_table FOLDER
//
// FOLDER holds, for each program NAME, NAME.goals (what `NAME --goals` told) and
// NAME.json (its output with --benchmark_out_format=json). Status 1 when a program
// left no results or declares no goal.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// A figure, or why there is none.
struct Figure {
    std::optional<double> value;
    QString missing;
};

struct Row {
    QString measures;
    QString figure;
    QString beside;
    QString goal;
    // "bare ... (measured)" when the goal is judged against a baseline of this run,
    // "limit" when against a fixed figure, empty for a figure shown without a goal.
    QString against;
    bool met = false;
};

bool isFigureOnly(const Row& row)
{
    return row.against.isEmpty();
}

bool judgedAgainstBaseline(const QString& bound)
{
    return bound.endsWith(" baseline");
}

double secondsPer(const QString& unit)
{
    if (unit == "ns")
        return 1e-9;
    if (unit == "us" || unit == QStringLiteral("µs"))
        return 1e-6;
    if (unit == "ms")
        return 1e-3;
    if (unit == "s")
        return 1;
    return 0;
}

// Four significant digits, six from 100 on (a 2000 ms wait that took 2000.02 ms), no
// exponent; whole and grouped from 10,000 on.
QString number(double value)
{
    const double size = std::abs(value);
    if (size >= 1e4)
        return QLocale(QLocale::English).toString(value, 'f', 0);
    if (size == 0)
        return "0";
    const int significant = size >= 100 ? 6 : 4;
    const int decimals = std::clamp(significant - 1 - static_cast<int>(std::floor(std::log10(size))), 0, 8);
    QString text = QString::number(value, 'f', decimals);
    if (text.contains('.')) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
    }
    return text;
}

// Close to 1, enough digits to show how far from it.
QString ratio(double value)
{
    const double off = std::abs(value - 1);
    if (off == 0 || off >= 0.01)
        return number(value);
    const int decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(off))), 2, 8);
    return QString::number(value, 'f', decimals);
}

QString withUnit(const QString& text, const QString& unit)
{
    return unit.isEmpty() ? text : text + ' ' + unit;
}

// The run is named as registered; the name in the output may go on after a slash
// ("program/iterations:20/real_time").
Figure figureOf(const QJsonArray& runs, const QString& run, const QString& counter, const QString& unit)
{
    for (const QJsonValue& item : runs) {
        const QJsonObject entry = item.toObject();
        const QString name = entry["name"].toString();
        if (entry["run_type"].toString("iteration") != "iteration" || (name != run && !name.startsWith(run + '/')))
            continue;
        if (entry["error_occurred"].toBool())
            return {std::nullopt, entry["error_message"].toString().section('\n', 0, 0).left(60)};
        if (counter == "real_time" || counter == "cpu_time") {
            const double from = secondsPer(entry["time_unit"].toString());
            const double to = secondsPer(unit);
            if (from == 0 || to == 0)
                return {std::nullopt, "no time in " + unit};
            return {entry[counter].toDouble() * from / to, {}};
        }
        if (!entry[counter].isDouble())
            return {std::nullopt, "no counter " + counter};
        return {entry[counter].toDouble(), {}};
    }
    return {std::nullopt, "did not run"};
}

QString goalText(const QString& bound, double goal, const QString& unit)
{
    // The baseline's name is in the column before.
    if (bound == "at most times baseline")
        return "≤ " + number(goal) + " × baseline";
    if (bound == "at least times baseline")
        return "≥ " + number(goal) + " × baseline";
    if (bound == "at most plus baseline")
        return goal == 0 ? QString("≤ baseline") : "≤ baseline + " + withUnit(number(goal), unit);
    if (bound == "figure")
        return "none (a figure)";
    const QString sign = bound == "at most" ? "≤ " : bound == "at least" ? "≥ " : bound == "exactly" ? "= " : "? ";
    return withUnit(sign + number(goal), unit);
}

bool meets(const QString& bound, double value, double goal, std::optional<double> baseline)
{
    if (bound == "at most")
        return value <= goal;
    if (bound == "at least")
        return value >= goal;
    if (bound == "exactly")
        return value == goal;
    if (!baseline)
        return false;
    if (bound == "at most plus baseline")
        return value <= *baseline + goal;
    if (*baseline == 0)
        return false;
    if (bound == "at most times baseline")
        return value / *baseline <= goal;
    if (bound == "at least times baseline")
        return value / *baseline >= goal;
    return false;
}

Row judge(const QJsonObject& goal, const QJsonArray& runs)
{
    const QString unit = goal["unit"].toString();
    const QString bound = goal["bound"].toString();
    const double target = goal["goal"].toDouble();
    const Figure figure = figureOf(runs, goal["run"].toString(), goal["counter"].toString(), unit);
    Row row;
    row.measures = goal["measures"].toString();
    row.goal = goalText(bound, target, unit);
    row.against = bound == "figure"            ? QString()
                  : judgedAgainstBaseline(bound) ? goal["baseline_name"].toString() + " (measured)"
                                                 : "limit";
    row.figure = figure.value ? withUnit(number(*figure.value), unit) : "none: " + figure.missing;

    std::optional<double> baseline;
    if (goal.contains("baseline_name")) {
        const QString name = goal["baseline_name"].toString();
        const Figure bare = figureOf(runs, goal["baseline_run"].toString(), goal["baseline_counter"].toString(), unit);
        baseline = bare.value;
        if (!bare.value)
            row.beside = name + ": " + bare.missing;
        else if (figure.value && *bare.value != 0)
            row.beside = ratio(*figure.value / *bare.value) + " × " + name + " (" +
                         withUnit(number(*bare.value), unit) + ")";
        else
            row.beside = name + " (" + withUnit(number(*bare.value), unit) + ")";
    }
    row.met = figure.value && meets(bound, *figure.value, target, baseline);
    return row;
}

void print(QTextStream& out, const std::vector<Row>& rows)
{
    const QStringList header{"measures", "figure", "beside its baseline", "goal", "judged against", "verdict"};
    std::vector<qsizetype> widths;
    for (const QString& title : header)
        widths.push_back(title.size());
    const auto cells = [](const Row& row) {
        return QStringList{row.measures, row.figure, row.beside, row.goal, row.against,
                           isFigureOnly(row) ? "-" : row.met ? "met" : "not met"};
    };
    for (const Row& row : rows) {
        const QStringList texts = cells(row);
        for (qsizetype i = 0; i < texts.size(); ++i)
            widths[static_cast<std::size_t>(i)] = std::max(widths[static_cast<std::size_t>(i)], texts[i].size());
    }
    const auto line = [&](const QStringList& texts) {
        QString text;
        for (qsizetype i = 0; i < texts.size(); ++i)
            text += texts[i].leftJustified(i + 1 < texts.size() ? widths[static_cast<std::size_t>(i)] + 2 : 0);
        out << text << '\n';
    };
    line(header);
    QStringList rules;
    for (const qsizetype width : widths)
        rules << QString(width, '-');
    line(rules);
    for (const Row& row : rows)
        line(cells(row));
}

// The file's JSON, or why there is none.
QJsonDocument readJson(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return {};
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (document.isNull())
        error = parseError.errorString();
    return document;
}

} // namespace

int main(int argc, char** argv)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: goal_table FOLDER" << Qt::endl;
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QStringList goalsFiles = folder.entryList({"*.goals"}, QDir::Files, QDir::Name);
    if (goalsFiles.isEmpty()) {
        err << "goal_table: no goals in " << folder.path() << Qt::endl;
        return 1;
    }
    int status = 0;
    std::vector<Row> rows;
    for (const QString& goalsFile : goalsFiles) {
        const QString program = goalsFile.chopped(6);
        QString error;
        const QJsonArray goals = readJson(folder.filePath(goalsFile), error).array();
        if (goals.isEmpty()) {
            err << "goal_table: " << program << " declares no goal" << (error.isEmpty() ? "" : " (" + error + ")")
                << Qt::endl;
            status = 1;
            continue;
        }
        const QJsonDocument results = readJson(folder.filePath(program + ".json"), error);
        if (!results.isObject()) {
            err << "goal_table: " << program << " left no results (" << error << ")" << Qt::endl;
            status = 1;
        }
        const QJsonArray runs = results["benchmarks"].toArray();
        for (const QJsonValue& goal : goals)
            rows.push_back(judge(goal.toObject(), runs));
    }
    const auto count = [&rows](auto which) { return std::count_if(rows.begin(), rows.end(), which); };
    const auto goals = count([](const Row& row) { return !isFigureOnly(row); });
    const auto met = count([](const Row& row) { return !isFigureOnly(row) && row.met; });
    const auto limits = count([](const Row& row) { return row.against == "limit"; });
    out << "Goals of the benchmarks: " << met << " of " << goals << " met; " << goals - limits
        << " judged against a baseline measured in this run, " << limits << " against a limit; "
        << rows.size() - goals << " shown as figures, without a goal\n\n";
    print(out, rows);
    return status;
}
