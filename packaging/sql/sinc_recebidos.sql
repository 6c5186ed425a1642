-- SINC_RECEBIDOS: the rows the synchroniser (sincronizador-recebe) took from each PDV, each under the central key it
-- was stored with. The program writes it in the same transaction as the rows it records and creates it by itself at
-- start-up when its login may; otherwise run this script once as the database's owner (or SYSDBA), for example
--   isql-fb -user SYSDBA -password '...' servidor:/caminho/CENTRAL.FDB -i sinc_recebidos.sql
-- and, when the synchroniser logs in as another user, grant it the table (replace SINCRONIZADOR by that user):
--   GRANT SELECT, INSERT, DELETE ON SINC_RECEBIDOS TO SINCRONIZADOR;
-- Works on Firebird 2.5 and later. The index lets the synchroniser find each PDV's old entries to delete them; on a
-- database that has the table from an earlier version, the program adds it by itself when its login may, or run that
-- statement alone. The table's description carries the version of its layout, which the synchroniser reads: keep the
-- words "esquema 2" in it (1 was the table without the index, 2 has it); a later version of the table is not used by a
-- program that knows only an earlier one.

CREATE TABLE SINC_RECEBIDOS (
    PDV INTEGER NOT NULL,
    TABELA VARCHAR(31) CHARACTER SET ISO8859_1 NOT NULL,
    CHAVE_PDV VARCHAR(40) CHARACTER SET ISO8859_1 NOT NULL,
    COMPLEMENTO VARCHAR(40) CHARACTER SET ISO8859_1 DEFAULT '' NOT NULL,
    CHAVE_SERVIDOR INTEGER,
    RECEBIDO_EM TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
    CONSTRAINT PK_SINC_RECEBIDOS PRIMARY KEY (PDV, TABELA, CHAVE_PDV, COMPLEMENTO)
);
CREATE INDEX IX_SINC_RECEBIDOS_PDV_EM ON SINC_RECEBIDOS (PDV, RECEBIDO_EM);
COMMENT ON TABLE SINC_RECEBIDOS IS 'Linhas recebidas dos PDVs pelo sincronizador-recebe, esquema 2';
COMMIT;
