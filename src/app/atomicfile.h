#pragma once

#include <QByteArray>
#include <QString>

namespace recebe {

// Replaces the file whole: the bytes are written beside it (path + ".tmp"), flushed to the disk, and renamed over it,
// the rename flushed too. A reader finds either the earlier file or the new one, never half of one, also after a
// power cut. False with the system's reason when it could not; the earlier file is then left as it was.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error);

} // namespace recebe
