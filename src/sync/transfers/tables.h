#pragma once

#include <QDate>
#include <QStringList>
#include <QVariant>

namespace recebe::tables {

// Column lists of the central tables the transfers write, each in the order of its INSERT. Written once, here.

const QStringList& movVendas(); // MOV_VENDAS, 218 columns
const QStringList& movVendasCopied(); // the 50 columns a sale copies from the PDV row
const QStringList& movSubtvendas(); // MOV_SUBTVENDAS, 112 columns
const QStringList& movSubtvendasCopied(); // the 50 columns an item copies from the PDV item
const QStringList& movReceber(); // MOV_RECEBER, 46 columns
const QStringList& movReceberCopied(); // the 15 columns copied for every receivable (PARCELA_TOTAL apart)
const QStringList& movLiqcreceber(); // MOV_LIQCRECEBER as the central INSERT lists it, 22 columns
const QStringList& movLiqcreceberCopied(); // the 9 columns a settlement copies
const QStringList& movCheques(); // MOV_CHEQUES of the central database, 37 columns
const QStringList& movChequesInsert(); // the 21 columns of the cheque INSERT, in order
const QStringList& movNfeInutilizadas(); // MOV_NFE_INUTILIZADAS, 14 columns
const QStringList& movNfeInutilizadasInsert(); // the 11 columns of the voided-range INSERT, in order
const QStringList& movLivrocaixa(); // MOV_LIVROCAIXA, 20 columns

// The central generators the rows of each kind draw their keys from.
// The date the central cheques and voided ranges store for a null PDV date: 30 December 1899.
inline QDate zeroDate()
{
    return QDate(1899, 12, 30);
}

// The four letters the central cheques and voided ranges store for an empty text column, which the programs reading
// them expect.
inline const QString kNullWord = QStringLiteral("NULL");

// A PDV text column as those central rows keep it: as the panes show it (displayText), an empty one as kNullWord.
QString textOrNullWord(const QVariant& value);

inline const QString kSalesGenerator = QStringLiteral("gen_mov_vendas_id");
inline const QString kItemsGenerator = QStringLiteral("gen_mov_subtvendas_id");
inline const QString kReceivablesGenerator = QStringLiteral("gen_mov_receber_id");
inline const QString kSettlementsGenerator = QStringLiteral("GEN_MOV_LIQCRECEBER_ID");
inline const QString kChequesGenerator = QStringLiteral("gen_mov_cheques_id");
inline const QString kVoidedRangesGenerator = QStringLiteral("gen_MOV_NFE_INUTILIZADAS_ID");

} // namespace recebe::tables
