#include "programicon.h"

// The pictures are compiled into this static library; a reference from here keeps them in the program.
static void initProgramResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace recebe {

QList<int> programIconSizes()
{
    return {16, 22, 24, 32, 48, 64, 128, 256};
}

QIcon programIcon()
{
    initProgramResources();
    QIcon icon;
    for (int size : programIconSizes())
        icon.addFile(QStringLiteral(":/icons/sincronizador-recebe-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace recebe
