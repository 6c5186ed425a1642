/*
 * Holds the column names of the program's tables as fixed lists, plus one helper that puts a word
 * in place of empty text. Each list is a static local built on the first call and handed out by
 * reference, so callers share one copy for the life of the program. Most tables have two lists, a
 * wide one and a narrower one whose names all occur in the wide one. The narrower list may follow
 * another order, so a position in one says nothing about the other; match columns by name. The
 * counts in the comments are plain text that no code checks, and must be updated by hand with the
 * lists.
 */
#include "sync/transfers/tables.h"

#include "sync/panes/logformat.h"

namespace recebe::tables {

// Gives the text displayText() makes of a value, or kNullWord when that text is empty, so the
// result stands for a missing value with a visible word. The decision rests on the text and not on
// the variant: a value that is not null but displays as nothing gives kNullWord too, and a reader
// of the result cannot tell the two apart.
QString textOrNullWord(const QVariant& value)
{
    const QString text = displayText(value);
    // Only a text of length zero is replaced. If displayText() gives "0" it comes back as "0", and
    // a single space also passes unchanged, because isEmpty() does not trim.
    return text.isEmpty() ? kNullWord : text;
}

// clang-format off

const QStringList& movVendas()
{
    // 218 columns
    static const QStringList columns{
        QStringLiteral("EMPRESA"), QStringLiteral("COD_VENDA"), QStringLiteral("SERIE"), QStringLiteral("ORDEM"),
        QStringLiteral("CODIGO"), QStringLiteral("CLIENTE"), QStringLiteral("NOMECLIENTE"),
        QStringLiteral("VENDEDOR"), QStringLiteral("NOMEVENDEDOR"), QStringLiteral("DATA"),
        QStringLiteral("DATA_SAIDA"), QStringLiteral("HORA_SAIDA"), QStringLiteral("OCULTAR_DATA_SAIDA_NF"),
        QStringLiteral("DATA_EXCLUSAO"), QStringLiteral("MOTIVO_PERDEU_VENDA"), QStringLiteral("MOTIVO_EXCLUSAO"),
        QStringLiteral("OBSERVACAO"), QStringLiteral("OBSERVACAO2"), QStringLiteral("SITUACAO"),
        QStringLiteral("CONDPGTO"), QStringLiteral("FORMAPGTO"), QStringLiteral("DESC_1"),
        QStringLiteral("IDENTIFICA"), QStringLiteral("HORA"), QStringLiteral("CAIXA"), QStringLiteral("LIBERADO"),
        QStringLiteral("LIBERADO_REMOTO"), QStringLiteral("LIBERADO_SENHA_FIN"),
        QStringLiteral("LIBERADO_MARGEM_SEG"), QStringLiteral("SERVEXEC"), QStringLiteral("ACESSORIOS"),
        QStringLiteral("PROBREC"), QStringLiteral("PROBENC"), QStringLiteral("ANOMES"),
        QStringLiteral("PERCCOMISSAO"), QStringLiteral("TOTALPESO"), QStringLiteral("MOTIVOBLOQUEIO"),
        QStringLiteral("TOTALPRODUTOS"), QStringLiteral("TOTALSERVICOS"), QStringLiteral("TOTALITENS"),
        QStringLiteral("TOTALITENS3CASAS"), QStringLiteral("TOTAL"), QStringLiteral("TOTAL_ACRESCIMOS"),
        QStringLiteral("TROCO"), QStringLiteral("VALORRECEBIDO"), QStringLiteral("VLRDESC"),
        QStringLiteral("VLRACRESCIMO"), QStringLiteral("USUARIO"), QStringLiteral("VEICULO_DESCRICAO"),
        QStringLiteral("VEICULO_MOTOR"), QStringLiteral("VEICULO_PLACA"), QStringLiteral("VEICULO_CHASSI"),
        QStringLiteral("VEICULO_KM"), QStringLiteral("PRONTO"), QStringLiteral("END_ENTREGA"),
        QStringLiteral("END_ENTREGA_LETRA"), QStringLiteral("TRAVADO_POR"), QStringLiteral("NFE_NATUREZA"),
        QStringLiteral("NFE_NUMERO"), QStringLiteral("NFE_CFOP"), QStringLiteral("NFE_END_XML"),
        QStringLiteral("NFE_XML"), QStringLiteral("NFE_XML_CONT"), QStringLiteral("NFE_DATA"),
        QStringLiteral("NFE_DATA_CONT"), QStringLiteral("NFE_HORA"), QStringLiteral("NFE_HORA_CONT"),
        QStringLiteral("NFE_CHAVE"), QStringLiteral("NFE_MOTIVO"), QStringLiteral("NFE_MOTIVO_CONT"),
        QStringLiteral("NFE_PROTOCOLO"), QStringLiteral("NFE_PROTOCOLO_CONT"), QStringLiteral("NFE_OUTRAS_INFO"),
        QStringLiteral("NFE_TIPO"), QStringLiteral("NFE_EMAIL"), QStringLiteral("NFE_SITUACAO"),
        QStringLiteral("NFE_SITUACAO_CONT"), QStringLiteral("NFE_MODELO"), QStringLiteral("NFE_SERIE"),
        QStringLiteral("NFE_TOTAL"), QStringLiteral("NFE_CRT"), QStringLiteral("NFE_ENTREGA_XCEP"),
        QStringLiteral("NFCE_NUMERO"), QStringLiteral("BOMBA"), QStringLiteral("COMB"), QStringLiteral("QTL"),
        QStringLiteral("MUNICIPIO"), QStringLiteral("FRETE_CONTA"), QStringLiteral("SERIAL_EQUIP"),
        QStringLiteral("DESCRICAO_EQUIP"), QStringLiteral("ESTADO_EQUIP"), QStringLiteral("ALTEROU_NOME"),
        QStringLiteral("TOTAL_IMPOSTO_IBPT"), QStringLiteral("TOTAL_IMPOSTO_FEDERAL_IBPT"),
        QStringLiteral("TOTAL_IMPOSTO_MUNICIPAL_IBPT"), QStringLiteral("ICMS_BASE"), QStringLiteral("ICMS_VALOR"),
        QStringLiteral("ICMS_BASE_SUB"), QStringLiteral("ICMS_VALOR_SUB"), QStringLiteral("FRETE"),
        QStringLiteral("SEGURO"), QStringLiteral("DESPESAS"), QStringLiteral("IPI_TOTAL"),
        QStringLiteral("PIS_TOTAL"), QStringLiteral("COFINS_TOTAL"), QStringLiteral("TOTAL_DESC_PRODUTOS"),
        QStringLiteral("REPRESENTANTE"), QStringLiteral("QUEM_CHAMOU"), QStringLiteral("DATA_CHAMADO"),
        QStringLiteral("DATA_AGENDADO"), QStringLiteral("HORA_AGENDADO"), QStringLiteral("QUEM_RESOLVEU"),
        QStringLiteral("NOME_QUEM_RESOLVEU"), QStringLiteral("STATUS_CHAMADO"), QStringLiteral("DATA_BAIXA"),
        QStringLiteral("HORA_BAIXA"), QStringLiteral("RELATO_TECNICO"), QStringLiteral("QUALCAIXA"),
        QStringLiteral("QUALOPERADOR"), QStringLiteral("SINCRONIZADO"), QStringLiteral("COD_VENDA_SERVIDOR"),
        QStringLiteral("DATA_FATURA"), QStringLiteral("HORA_FATURA"), QStringLiteral("DATA_ANTES_FAT"),
        QStringLiteral("SOMENTE_X"), QStringLiteral("TRANS_RAZAO_SOCIAL"), QStringLiteral("TRANS_ANTT"),
        QStringLiteral("TRANS_PLACA"), QStringLiteral("TRANS_PLACA_UF"), QStringLiteral("TRANS_CNPJ_CPF"),
        QStringLiteral("TRANS_ENDERECO"), QStringLiteral("TRANS_MUNICIPIO"), QStringLiteral("TRANS_UF"),
        QStringLiteral("TRANS_IE"), QStringLiteral("TRANS_RET_VSERV"), QStringLiteral("TRANS_RET_VBCRET"),
        QStringLiteral("TRANS_RET_PICMSRET"), QStringLiteral("TRANS_RET_VICMSRET"), QStringLiteral("TRANS_RET_CFOP"),
        QStringLiteral("TRANS_RET_CMUNFG"), QStringLiteral("VOL_QTD"), QStringLiteral("VOL_ESPECIE"),
        QStringLiteral("VOL_MARCA"), QStringLiteral("VOL_NUMERACAO"), QStringLiteral("VOL_PESO_BRUTO"),
        QStringLiteral("VOL_PESO_LIQ"), QStringLiteral("NFE_FINALIDADE"), QStringLiteral("ID_APTO"),
        QStringLiteral("SINC_VELTRIX"), QStringLiteral("RESPOSTA_SEFAZ"), QStringLiteral("CONFERIDO"),
        QStringLiteral("NFE_ENTREGA_CNPJ"), QStringLiteral("NFE_ENTREGA_XLGR"), QStringLiteral("NFE_ENTREGA_NRO"),
        QStringLiteral("NFE_ENTREGA_XCPL"), QStringLiteral("NFE_ENTREGA_XBAIRRO"),
        QStringLiteral("NFE_ENTREGA_CMUN"), QStringLiteral("NFE_ENTREGA_XMUN"), QStringLiteral("NFE_ENTREGA_UF"),
        QStringLiteral("STATUS"), QStringLiteral("HORA_STATUS"), QStringLiteral("DATA_STATUS"),
        QStringLiteral("ROMANEIO_ABERTO"), QStringLiteral("VLR_IMPOSTO_MANUAL"),
        QStringLiteral("TRANS_REBOQUE_PLACA1"), QStringLiteral("TRANS_REBOQUE_UF1"),
        QStringLiteral("TRANS_REBOQUE_RNTC1"), QStringLiteral("TRANS_REBOQUE_PLACA2"),
        QStringLiteral("TRANS_REBOQUE_UF2"), QStringLiteral("TRANS_REBOQUE_RNTC2"),
        QStringLiteral("TRANS_REBOQUE_PLACA3"), QStringLiteral("TRANS_REBOQUE_UF3"),
        QStringLiteral("TRANS_REBOQUE_RNTC3"), QStringLiteral("TOTAL_ICMS_101"), QStringLiteral("COD_VENDA_REAL"),
        QStringLiteral("BICO"), QStringLiteral("CONTADOR_IMPRESSAO"), QStringLiteral("FAT_DINHEIRO"),
        QStringLiteral("FAT_CHEQUE_A_VISTA"), QStringLiteral("FAT_CHEQUE_PRE"), QStringLiteral("FAT_CARTAO_DEB"),
        QStringLiteral("FAT_CARTAO_CRED"), QStringLiteral("FAT_CARTAO_VOUCHER"), QStringLiteral("FAT_VALES"),
        QStringLiteral("FAT_HAVER"), QStringLiteral("FAT_CREDIARIO"), QStringLiteral("FAT_TROCO"),
        QStringLiteral("FAT_TROCO_VALE"), QStringLiteral("FAT_DIGITADO_DINHEIRO"),
        QStringLiteral("FAT_DIGITADO_CHEQUE"), QStringLiteral("FAT_OUTROS"), QStringLiteral("FAT_SEM_PGTO"),
        QStringLiteral("FAT_OBSERVACAO"), QStringLiteral("FAT_BANCO"), QStringLiteral("CNPJ_CPF"),
        QStringLiteral("VENDA_OPERACAO"), QStringLiteral("ID_OPERACAO"), QStringLiteral("COMANDA"),
        QStringLiteral("DATA_ABERTURA"), QStringLiteral("HORA_ABERTURA"), QStringLiteral("DATA_HORA_ABERTURA"),
        QStringLiteral("DATA_FECHAMENTO"), QStringLiteral("HORA_FECHAMENTO"), QStringLiteral("DATA_HORA_FECHAMENTO"),
        QStringLiteral("COMANDA_IDENTIF"), QStringLiteral("FORMA_EMISSAO_NF"), QStringLiteral("VALIDADE_PROPOSTA"),
        QStringLiteral("INDICADOR_IPI_TOTAL"), QStringLiteral("PERC_ML"), QStringLiteral("PERC_PRODUTOS"),
        QStringLiteral("PERC_SERVICOS"), QStringLiteral("AJ_TRIB_PRATICADO"), QStringLiteral("ORIGEM"),
        QStringLiteral("ENTREGA_FUTURA"), QStringLiteral("PARA_ENTREGA"), QStringLiteral("ID_PRODUTO_PADRAO"),
        QStringLiteral("ULTIMO_LANCTO_AUTO"), QStringLiteral("DATA_HORA_CREATE")};
    // The reference stays valid until the program ends, since the list is a static local, and C++
    // guarantees it is built once even when two threads make the first call together. The same
    // holds for the other lists below. The list is const, so a caller that needs a variation has
    // to change a copy of its own.
    return columns;
}

// The narrower list for sales: 50 names, all found in movVendas(). SERIE and ORDEM are here but
// COD_VENDA is not, so the three values that PdvSale::identity() puts together cannot be had from
// this list alone, and a row built from it has no sale number until the caller adds one. EMPRESA,
// CODIGO, SINCRONIZADO and COD_VENDA_SERVIDOR are absent in the same way. Adding one of them here
// would give a statement that already names it separately the same column twice.
const QStringList& movVendasCopied()
{
    // 50 columns
    static const QStringList columns{
        QStringLiteral("SERIE"), QStringLiteral("ORDEM"), QStringLiteral("CLIENTE"), QStringLiteral("NOMECLIENTE"),
        QStringLiteral("DATA"), QStringLiteral("SITUACAO"), QStringLiteral("CONDPGTO"), QStringLiteral("DESC_1"),
        QStringLiteral("HORA"), QStringLiteral("VENDEDOR"), QStringLiteral("TOTALPRODUTOS"),
        QStringLiteral("TOTALITENS"), QStringLiteral("TOTAL"), QStringLiteral("TROCO"),
        QStringLiteral("VALORRECEBIDO"), QStringLiteral("VLRDESC"), QStringLiteral("USUARIO"),
        QStringLiteral("NFE_NATUREZA"), QStringLiteral("NFE_NUMERO"), QStringLiteral("NFE_CFOP"),
        QStringLiteral("NFE_END_XML"), QStringLiteral("NFE_XML"), QStringLiteral("NFE_DATA"),
        QStringLiteral("NFE_HORA"), QStringLiteral("NFE_CHAVE"), QStringLiteral("NFE_MOTIVO"),
        QStringLiteral("NFE_PROTOCOLO"), QStringLiteral("NFE_OUTRAS_INFO"), QStringLiteral("NFE_TIPO"),
        QStringLiteral("NFE_EMAIL"), QStringLiteral("NFE_SITUACAO"), QStringLiteral("NFE_MODELO"),
        QStringLiteral("NFE_SERIE"), QStringLiteral("NFE_TOTAL"), QStringLiteral("NFE_CRT"),
        QStringLiteral("NFCE_NUMERO"), QStringLiteral("TOTAL_IMPOSTO_IBPT"),
        QStringLiteral("TOTAL_IMPOSTO_FEDERAL_IBPT"), QStringLiteral("TOTAL_IMPOSTO_MUNICIPAL_IBPT"),
        QStringLiteral("ICMS_BASE"), QStringLiteral("ICMS_VALOR"), QStringLiteral("ICMS_BASE_SUB"),
        QStringLiteral("ICMS_VALOR_SUB"), QStringLiteral("FRETE"), QStringLiteral("SEGURO"),
        QStringLiteral("DESPESAS"), QStringLiteral("IPI_TOTAL"), QStringLiteral("PIS_TOTAL"),
        QStringLiteral("COFINS_TOTAL"), QStringLiteral("TOTAL_DESC_PRODUTOS")};
    // The order follows movVendas() except for VENDEDOR, which stands before DATA there and after
    // HORA here. Values gathered by walking one list therefore cannot be bound by walking the
    // other. The NFE_ columns ending in _CONT are left out as a group, as are those that begin
    // with TRANS_ or FAT_; a new column of these kinds in the wide list does not reach this one by
    // itself.
    return columns;
}

// The wide list for the items of a sale. An item has a number of its own, COD_SUBVENDA, and also
// carries COD_VENDA, SERIE and ORDEM, the same three names that identify its sale. Several names
// differ by little and are separate columns: VALOR1, BKP_VALOR1 and VALOR1_COMPOSTO1, or ALIQ_ICMS
// and ALIQ_ICMS_ST. Compare the whole name when looking for one.
const QStringList& movSubtvendas()
{
    // 112 columns
    static const QStringList columns{
        QStringLiteral("EMPRESA"), QStringLiteral("COD_SUBVENDA"), QStringLiteral("COD_VENDA"),
        QStringLiteral("SERIE"), QStringLiteral("ORDEM"), QStringLiteral("PRODUTO"), QStringLiteral("PRODUTO2"),
        QStringLiteral("PERCDESCONTO"), QStringLiteral("DESCMERC"), QStringLiteral("DESCMERC_2"),
        QStringLiteral("POSITIONECF"), QStringLiteral("UM"), QStringLiteral("UM2"),
        QStringLiteral("COD_COMISSIONADO"), QStringLiteral("TRIBUTACAO"), QStringLiteral("SERVICO"),
        QStringLiteral("CONDPGTO"), QStringLiteral("PERCCOMISSAO"), QStringLiteral("PESO"),
        QStringLiteral("TOTALPESO"), QStringLiteral("DESCONTO"), QStringLiteral("SUBTOTAL"),
        QStringLiteral("COMISSAOSOBRE"), QStringLiteral("LUCRO"), QStringLiteral("MARGEM_LUCRO"),
        QStringLiteral("PRECOCOMPRA"), QStringLiteral("QTD_COMPOSTO"), QStringLiteral("PERCACRESCIMO"),
        QStringLiteral("VLR_ACRESCIMO"), QStringLiteral("USUARIO"), QStringLiteral("CATEGORIA"),
        QStringLiteral("SUB_PRODUTO"), QStringLiteral("DESC_GRANDE"), QStringLiteral("NFE_CFOP"),
        QStringLiteral("CST_CSOSN_ICMS"), QStringLiteral("CSOSN_ICMS_NFCE"), QStringLiteral("BASE_CALC_ICMS"),
        QStringLiteral("VALOR_ICMS"), QStringLiteral("CST_PIS"), QStringLiteral("BASE_CALC_PIS"),
        QStringLiteral("VALOR_PIS"), QStringLiteral("CST_COFINS"), QStringLiteral("BASE_CALC_COFINS"),
        QStringLiteral("VALOR_COFINS"), QStringLiteral("CST_IPI"), QStringLiteral("BASE_CALC_IPI"),
        QStringLiteral("VALOR_IPI"), QStringLiteral("RED_BC_ICMS"), QStringLiteral("RED_BC_IPI"),
        QStringLiteral("RED_BC_PIS"), QStringLiteral("RED_BC_COFINS"), QStringLiteral("ALIQ_ICMS"),
        QStringLiteral("ALIQ_IPI"), QStringLiteral("ALIQ_PIS"), QStringLiteral("ALIQ_COFINS"),
        QStringLiteral("PERMITE_DESCONTO"), QStringLiteral("SN_IMEI"), QStringLiteral("PRONTO"),
        QStringLiteral("ALIQ_IBPT"), QStringLiteral("IMPOSTO_IBPT"), QStringLiteral("ALIQ_IBPT_FEDERAL"),
        QStringLiteral("IMPOSTO_IBPT_FEDERAL"), QStringLiteral("ALIQ_IBPT_MUNICIPAL"),
        QStringLiteral("IMPOSTO_IBPT_MUNICIPAL"), QStringLiteral("COMPOSTO"), QStringLiteral("COMPOSICAO"),
        QStringLiteral("ID_COMPOSTO"), QStringLiteral("VIRTUAL"), QStringLiteral("BKP_VALOR1"),
        QStringLiteral("VALORORIGINAL"), QStringLiteral("SINCRONIZADO"), QStringLiteral("UM_FISCAL"),
        QStringLiteral("QTD"), QStringLiteral("QTD_EMBALAGEM"), QStringLiteral("PRECO_ORIGINAL_EMBALAGEM"),
        QStringLiteral("PRECO_NEGOCIADO_EMBALAGEM"), QStringLiteral("DEPARTAMENTO"),
        QStringLiteral("BASE_CALC_ICMS_ST"), QStringLiteral("RED_BC_ICMS_ST"), QStringLiteral("VALOR_ICMS_ST"),
        QStringLiteral("ALIQ_ICMS_ST"), QStringLiteral("VALOR_FRETE"), QStringLiteral("PERC_SOBRE_VENDA2"),
        QStringLiteral("VALOR1_COMPOSTO1"), QStringLiteral("LOCALIZACAO_ESPECIFICA"), QStringLiteral("CONFERIDO"),
        QStringLiteral("VBCUFDEST"), QStringLiteral("PFCPUFDEST"), QStringLiteral("PICMSUFDEST"),
        QStringLiteral("PICMSINTER"), QStringLiteral("PICMSINTERPART"), QStringLiteral("VFCPUFDEST"),
        QStringLiteral("VICMSUFDEST"), QStringLiteral("VICMSUFREMET"), QStringLiteral("PCREDSN"),
        QStringLiteral("VCREDICMSSN"), QStringLiteral("VLR_IMPOSTO_MANUAL"), QStringLiteral("TMP_ID_CLIENTE"),
        QStringLiteral("BICO"), QStringLiteral("NAO_ALTERAR_VALOR_DESC_ACRESC"), QStringLiteral("QTD_SELECIONADO"),
        QStringLiteral("TOTAL_SELECIONADO"), QStringLiteral("ID_COZINHA"), QStringLiteral("TRAVAR_TRIBUTACAO"),
        QStringLiteral("COD_SUBVENDA_ORIGEM"), QStringLiteral("DATA"), QStringLiteral("HORA"),
        QStringLiteral("TRIB_PIS"), QStringLiteral("TRIB_COFINS"), QStringLiteral("TRIB_ICMS"),
        QStringLiteral("MENSAGEM"), QStringLiteral("VALOR1")};
    // VALOR1 closes the list, far from QTD and the other amounts, so its place gives no hint of a
    // link to the columns beside it. Look columns up by name here, as the position changes
    // whenever one is inserted ahead.
    return columns;
}

// The narrower list for items: 50 names, all found in movSubtvendas(). Unlike movVendasCopied(),
// it keeps SERIE but not ORDEM, and it has neither COD_SUBVENDA nor COD_VENDA. A row built from
// this list alone would therefore have no number of its own and no complete link to its sale; the
// caller has to supply both. EMPRESA and SINCRONIZADO are absent as well, and so are the item's
// DATA and HORA.
const QStringList& movSubtvendasCopied()
{
    // 50 columns
    static const QStringList columns{
        QStringLiteral("SERIE"), QStringLiteral("PRODUTO"), QStringLiteral("PERCDESCONTO"),
        QStringLiteral("DESCMERC"), QStringLiteral("POSITIONECF"), QStringLiteral("UM"),
        QStringLiteral("TRIBUTACAO"), QStringLiteral("SERVICO"), QStringLiteral("CONDPGTO"),
        QStringLiteral("DESCONTO"), QStringLiteral("SUBTOTAL"), QStringLiteral("PRECOCOMPRA"),
        QStringLiteral("NFE_CFOP"), QStringLiteral("CST_CSOSN_ICMS"), QStringLiteral("BASE_CALC_ICMS"),
        QStringLiteral("VALOR_ICMS"), QStringLiteral("CST_PIS"), QStringLiteral("BASE_CALC_PIS"),
        QStringLiteral("VALOR_PIS"), QStringLiteral("CST_COFINS"), QStringLiteral("BASE_CALC_COFINS"),
        QStringLiteral("VALOR_COFINS"), QStringLiteral("CST_IPI"), QStringLiteral("BASE_CALC_IPI"),
        QStringLiteral("VALOR_IPI"), QStringLiteral("RED_BC_ICMS"), QStringLiteral("RED_BC_IPI"),
        QStringLiteral("RED_BC_PIS"), QStringLiteral("RED_BC_COFINS"), QStringLiteral("ALIQ_ICMS"),
        QStringLiteral("ALIQ_IPI"), QStringLiteral("ALIQ_PIS"), QStringLiteral("ALIQ_COFINS"),
        QStringLiteral("ALIQ_IBPT"), QStringLiteral("IMPOSTO_IBPT"), QStringLiteral("ALIQ_IBPT_FEDERAL"),
        QStringLiteral("IMPOSTO_IBPT_FEDERAL"), QStringLiteral("ALIQ_IBPT_MUNICIPAL"),
        QStringLiteral("IMPOSTO_IBPT_MUNICIPAL"), QStringLiteral("UM_FISCAL"), QStringLiteral("QTD"),
        QStringLiteral("BASE_CALC_ICMS_ST"), QStringLiteral("RED_BC_ICMS_ST"), QStringLiteral("VALOR_ICMS_ST"),
        QStringLiteral("ALIQ_ICMS_ST"), QStringLiteral("VALOR_FRETE"), QStringLiteral("PERC_SOBRE_VENDA2"),
        QStringLiteral("VALOR1_COMPOSTO1"), QStringLiteral("LOCALIZACAO_ESPECIFICA"), QStringLiteral("VALOR1")};
    // These names keep the relative order they have in movSubtvendas(), though with gaps: SERIE is
    // first here and fourth there, PRODUTO second here and sixth there. That both lists for sales
    // and items have 50 names is a coincidence of length; their contents differ, so one count must
    // not be reused for the other.
    return columns;
}

// The wide list for receivables. A receivable has its own CODIGO and points at its sale through
// VENDA, VENDA_SERIE and VENDA_ORDEM, where the sale itself uses COD_VENDA, SERIE and ORDEM, so a
// comparison between the two tables has to pair different names. The customer's name is
// CLIENTE_NOME here but NOMECLIENTE in the sales and settlements lists.
const QStringList& movReceber()
{
    // 46 columns
    static const QStringList columns{
        QStringLiteral("EMPRESA"), QStringLiteral("CODIGO"), QStringLiteral("TITULO"), QStringLiteral("PARCELA"),
        QStringLiteral("PARCELA_TOTAL"), QStringLiteral("TIPOTITULO"), QStringLiteral("CLIENTE"),
        QStringLiteral("CLIENTE_NOME"), QStringLiteral("DATAEMISSAO"), QStringLiteral("DATAVENCTO"),
        QStringLiteral("AGENDADO_PARA"), QStringLiteral("REFERENTE"), QStringLiteral("INSTRUCAO"),
        QStringLiteral("PORTADOR"), QStringLiteral("BANCO"), QStringLiteral("DIASATRAZO"),
        QStringLiteral("OBSERVACAO"), QStringLiteral("ANOMES"), QStringLiteral("BKP_ULTIMOPAGAMENTO"),
        QStringLiteral("PERCJUROS"), QStringLiteral("VENDA"), QStringLiteral("VENDA_SERIE"),
        QStringLiteral("VENDA_ORDEM"), QStringLiteral("COD_COMISSIONADO"), QStringLiteral("SELECIONADO"),
        QStringLiteral("PERCCOMISSAO"), QStringLiteral("VALORTITULO"), QStringLiteral("VALORJAPAGO"),
        QStringLiteral("RESTANTE"), QStringLiteral("TOTALRECEBER"), QStringLiteral("VALORJUROS"),
        QStringLiteral("DESCONTO"), QStringLiteral("ACRESCIMO"), QStringLiteral("COMISSAOSOBRE"),
        QStringLiteral("VALORCOMISSAO"), QStringLiteral("BCCOMISSAOJARECEBIDO"),
        QStringLiteral("COMISSAOJARECEBIDO"), QStringLiteral("COMISSAORECEBER"), QStringLiteral("ID_BOLETO"),
        QStringLiteral("ID_ACERTO"), QStringLiteral("JUROS_RECEBIDO"), QStringLiteral("IDENTIFICACAO"),
        QStringLiteral("SINCRONIZADO"), QStringLiteral("ULTIMOPAGAMENTO"), QStringLiteral("ID_CONTRATO"),
        QStringLiteral("ID_CLI_CONVENIO")};
    // ULTIMOPAGAMENTO and BKP_ULTIMOPAGAMENTO are both in the list and are separate columns; only
    // the first is also in movReceberCopied().
    return columns;
}

// The narrower list for receivables: 15 of the 46 names in movReceber(), which leaves 31 out.
// Among those are EMPRESA, CODIGO and TITULO, the three sale columns VENDA, VENDA_SERIE and
// VENDA_ORDEM, and SINCRONIZADO. A receivable built from this list alone would belong to no sale,
// so the caller has to add the link, and it must be the number the sale has in the database the
// row goes to: StoredSale keeps the PDV number and the central key apart for that reason.
const QStringList& movReceberCopied()
{
    // 15 columns
    static const QStringList columns{
        QStringLiteral("PARCELA"), QStringLiteral("TIPOTITULO"), QStringLiteral("CLIENTE"),
        QStringLiteral("CLIENTE_NOME"), QStringLiteral("DATAEMISSAO"), QStringLiteral("DATAVENCTO"),
        QStringLiteral("AGENDADO_PARA"), QStringLiteral("REFERENTE"), QStringLiteral("PORTADOR"),
        QStringLiteral("OBSERVACAO"), QStringLiteral("ULTIMOPAGAMENTO"), QStringLiteral("VALORTITULO"),
        QStringLiteral("VALORJAPAGO"), QStringLiteral("RESTANTE"), QStringLiteral("TOTALRECEBER")};
    // ULTIMOPAGAMENTO stands before the four amounts here but after them in movReceber(). The
    // amounts keep their order in both lists: VALORTITULO, VALORJAPAGO, RESTANTE, TOTALRECEBER.
    return columns;
}

// The wide list for settlements. The sale is named by VENDA alone: unlike movReceber(), this list
// has no series or order column beside it. DATA and DATAEMISSAO are separate columns, as are
// VALORRECEBIDO and VALORTITULO, and all four are in the narrower list too, so exchanging two of
// them would give no missing-column error to point at the mistake.
const QStringList& movLiqcreceber()
{
    // 22 columns
    static const QStringList columns{
        QStringLiteral("EMPRESA"), QStringLiteral("CODIGO"), QStringLiteral("TITULO"), QStringLiteral("PARCELA"),
        QStringLiteral("TIPOTITULO"), QStringLiteral("DATA"), QStringLiteral("VENDA"),
        QStringLiteral("COD_COMISSIONADO"), QStringLiteral("DATAEMISSAO"), QStringLiteral("PREDATADO"),
        QStringLiteral("CLIENTE"), QStringLiteral("NOMECLIENTE"), QStringLiteral("DATAVENCTO"),
        QStringLiteral("VALORRECEBIDO"), QStringLiteral("DESCONTO"), QStringLiteral("ACRESCIMO"),
        QStringLiteral("VALORTITULO"), QStringLiteral("PERCCOMISSAO"), QStringLiteral("VALORCOMISSAO"),
        QStringLiteral("ANOMES"), QStringLiteral("ID_ACERTO"), QStringLiteral("SINCRONIZADO")};
    return columns;
}

// The narrower list for settlements: 9 of the 22 names in movLiqcreceber(), in the same relative
// order. The 13 left out include EMPRESA, CODIGO, TITULO, VENDA and SINCRONIZADO, so keys and the
// link to the sale have to come from the caller. DESCONTO and ACRESCIMO are left out as well,
// which means a row built from this list carries VALORRECEBIDO and VALORTITULO but not the two
// columns that could explain a difference between them.
const QStringList& movLiqcreceberCopied()
{
    // 9 columns
    static const QStringList columns{
        QStringLiteral("PARCELA"), QStringLiteral("TIPOTITULO"), QStringLiteral("DATA"),
        QStringLiteral("DATAEMISSAO"), QStringLiteral("CLIENTE"), QStringLiteral("NOMECLIENTE"),
        QStringLiteral("DATAVENCTO"), QStringLiteral("VALORRECEBIDO"), QStringLiteral("VALORTITULO")};
    return columns;
}

// The wide list for cheques. CODIGO is the row's own number, CHEQUE is a separate column, and
// VENDA is the only column that names the sale, with no series or order. Some names are close but
// distinct: DATAREPASSE and DATA_REPASSE_BANCO, or BANCO, QUAL_BANCO and POSSE_BANCO.
const QStringList& movCheques()
{
    // 37 columns
    static const QStringList columns{
        QStringLiteral("EMPRESA"), QStringLiteral("CODIGO"), QStringLiteral("BANCO"), QStringLiteral("CHEQUE"),
        QStringLiteral("CONTA"), QStringLiteral("EMISSAO"), QStringLiteral("SACADO"), QStringLiteral("TELEFONE"),
        QStringLiteral("PREDATADO"), QStringLiteral("SELECIONADO"), QStringLiteral("REPASSADO"),
        QStringLiteral("DEPOSITADO"), QStringLiteral("NUMCUSTODIA"), QStringLiteral("POSSE_BANCO"),
        QStringLiteral("QUAL_BANCO"), QStringLiteral("DATA_REPASSE_BANCO"), QStringLiteral("DATA_COMPENSACAO_BANCO"),
        QStringLiteral("DATA_PRIMEIRA_DEVOLUCAO"), QStringLiteral("DATA_SEGUNDA_DEVOLUCAO"),
        QStringLiteral("COMPENSADO"), QStringLiteral("DEVOLVIDO"), QStringLiteral("RESPONSAVEL"),
        QStringLiteral("DATA"), QStringLiteral("DATADEPOSITO"), QStringLiteral("DATACUSTODIA"),
        QStringLiteral("CONTADEPOSITO"), QStringLiteral("CONTACUSTODIA"), QStringLiteral("DATAREPASSE"),
        QStringLiteral("REPASSADOPARA"), QStringLiteral("DISPONIVEL"), QStringLiteral("VENDA"),
        QStringLiteral("VALOR"), QStringLiteral("SITUACAO"), QStringLiteral("QUALCAIXA"),
        QStringLiteral("QUALOPERADOR"), QStringLiteral("SINCRONIZADO"),
        QStringLiteral("CNPJ_CPF")};
    // CNPJ_CPF, SINCRONIZADO, QUALCAIXA and QUALOPERADOR are in this list only; movChequesInsert()
    // has none of them.
    return columns;
}

// The narrower list for cheques: 21 of the 37 names in movCheques(). Unlike the lists whose names
// end in Copied, it includes EMPRESA, CODIGO and VENDA, so the row's number and its sale have
// places in the list itself. Whoever binds values by this list needs exactly 21 of them, keys
// included, and must not add those columns a second time.
const QStringList& movChequesInsert()
{
    // 21 columns
    static const QStringList columns{
        QStringLiteral("EMPRESA"), QStringLiteral("CODIGO"), QStringLiteral("BANCO"), QStringLiteral("CHEQUE"),
        QStringLiteral("CONTA"), QStringLiteral("EMISSAO"), QStringLiteral("SACADO"), QStringLiteral("TELEFONE"),
        QStringLiteral("PREDATADO"), QStringLiteral("RESPONSAVEL"), QStringLiteral("DATA"),
        QStringLiteral("DISPONIVEL"), QStringLiteral("REPASSADO"), QStringLiteral("DEPOSITADO"),
        QStringLiteral("NUMCUSTODIA"), QStringLiteral("POSSE_BANCO"), QStringLiteral("COMPENSADO"),
        QStringLiteral("DEVOLVIDO"), QStringLiteral("VENDA"), QStringLiteral("VALOR"), QStringLiteral("SITUACAO")};
    // The order departs from movCheques(): RESPONSAVEL, DATA and DISPONIVEL come right after
    // PREDATADO here, while there REPASSADO, DEPOSITADO, NUMCUSTODIA, POSSE_BANCO, COMPENSADO and
    // DEVOLVIDO come before them. REPASSADO, for example, is 11th in the wide list and 13th in
    // this one, so a row read in the wide order has to be rearranged by name before it is bound
    // here.
    return columns;
}

// The wide list for voided number ranges. INICIAL and FINAL are the two ends of a range, so one
// row can stand for many numbers: 10 and 12 would cover three. MODELO, SERIE and ANO belong with
// them, as the same numbers can occur under another series or year.
const QStringList& movNfeInutilizadas()
{
    // 14 columns
    static const QStringList columns{
        QStringLiteral("EMPRESA"), QStringLiteral("CODIGO"), QStringLiteral("MODELO"), QStringLiteral("SERIE"),
        QStringLiteral("ANO"), QStringLiteral("INICIAL"), QStringLiteral("FINAL"), QStringLiteral("JUSTIFICATIVA"),
        QStringLiteral("RESPOSTA_WEBSERVICE"), QStringLiteral("DATA"), QStringLiteral("HORA"),
        QStringLiteral("SINCRONIZADO"), QStringLiteral("ENDERECO_XML"),
        QStringLiteral("XML")};
    return columns;
}

// The narrower list for voided ranges: exactly the first 11 names of movNfeInutilizadas(), in the
// same order, without SINCRONIZADO, ENDERECO_XML and XML. Here alone the two lists agree position
// by position, from EMPRESA at the start to HORA at the end. A column inserted into the first 11
// of either list breaks that agreement, while one added at the end of the wide list does not.
const QStringList& movNfeInutilizadasInsert()
{
    // 11 columns
    static const QStringList columns{
        QStringLiteral("EMPRESA"), QStringLiteral("CODIGO"), QStringLiteral("MODELO"), QStringLiteral("SERIE"),
        QStringLiteral("ANO"), QStringLiteral("INICIAL"), QStringLiteral("FINAL"), QStringLiteral("JUSTIFICATIVA"),
        QStringLiteral("RESPOSTA_WEBSERVICE"), QStringLiteral("DATA"), QStringLiteral("HORA")};
    return columns;
}

// The column list for cash-book entries, the one table here with a single list. It also differs in
// its names: there is no EMPRESA, the time is HORARIO and not HORA, and the sale is named by
// VENDA_CODIGO, VENDA_SERIE and VENDA_ORDEM, where movReceber() has plain VENDA for the first.
// Code written for another table's names does not carry over unchanged.
const QStringList& movLivrocaixa()
{
    // 20 columns
    static const QStringList columns{
        QStringLiteral("CODIGO"), QStringLiteral("COD_CAIXA"), QStringLiteral("COD_PLANOCONTA"),
        QStringLiteral("CONFERIDO"), QStringLiteral("NDOCUMENTO"), QStringLiteral("TIPO"), QStringLiteral("USUARIO"),
        QStringLiteral("HISTORICO"), QStringLiteral("HISTORICO_COMPLEMENTAR"), QStringLiteral("ENTRADA"),
        QStringLiteral("SAIDA"), QStringLiteral("VALOR"), QStringLiteral("DATA"), QStringLiteral("HORARIO"),
        QStringLiteral("SINCRONIZADO"), QStringLiteral("COD_GRUPO"), QStringLiteral("ID_CONCENTRADOR"),
        QStringLiteral("VENDA_CODIGO"), QStringLiteral("VENDA_SERIE"),
        QStringLiteral("VENDA_ORDEM")};
    // ENTRADA, SAIDA and VALOR are three separate columns, so code that sums entries has to choose
    // among them on purpose.
    return columns;
}

// clang-format on

} // namespace recebe::tables
