#pragma once

#include <QAbstractTableModel>

namespace recebe {

class PdvRegister;

// The PDV grid over TBLPDV: five columns (Código, Nome do PDV, Endereço IP, Data Sinc., Hora Sinc.); every cell of a
// row painted green when its ONLINE reads "1" and red otherwise, in white text.
class PdvGridModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PdvGridModel(PdvRegister& pdv, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    void setEditable(bool editable);
    bool editable() const { return m_editable; }
    // Repaints after the register changed (-1: everything).
    void registerChanged(int row);

    static const QStringList& fields();

private:
    PdvRegister& m_pdv;
    bool m_editable = false;
};

} // namespace recebe
