#pragma once

#include "sync/cycle/outage.h"
#include "sync/cycle/platform.h"
#include "sync/panes/logpanes.h"

#include <QDate>
#include <QFile>
#include <QString>
#include <functional>

namespace recebe {

// Every pane line, also in a file per day: <folder>/<yyyy-MM-dd>.log, one "[<pane>] <line>" per line (the headless
// runner's format), so that what the window showed outlasts its panes' trimming and the program's end. Files of days
// more than kKeepDays before today are removed when a day's file is opened. A line that cannot be written is lost
// without stopping the program.
class DailyLogFile final : public LogListener {
public:
    static constexpr int kKeepDays = 30;

    DailyLogFile(QString folder, const Clock& clock);

    // The file of that day.
    QString pathFor(const QDate& day) const;
    // Removes the day files older than kKeepDays before today; other files in the folder stay.
    void removeOldFiles(const QDate& today);

    void lineInserted(Pane pane, const QString& line) override;
    void linesAppended(Pane pane, const QStringList& lines) override;
    void paneCleared(Pane) override { }

    // Told what to say when a line cannot be written and the one before could: once per outage of the file.
    void setProblemHook(std::function<void(const QString&)> hook) { m_problem = std::move(hook); }

private:
    void write(Pane pane, const QString& line);
    void lost();

    QString m_folder;
    const Clock& m_clock;
    QFile m_file;
    QDate m_day;
    Outage m_outage;
    std::function<void(const QString&)> m_problem;
};

} // namespace recebe
