-- SINC_REENVIOS: every row the synchroniser (sincronizador-recebe) was asked to send again, from the Conferência or
-- with --reenviar: who asked (the system user and the computer), when, and what (the PDV, the table, the row's key
-- on the PDV, the central key it had been stored under, how many PDV rows went back to pending). Rows are only
-- added. The program creates the table by itself the first time a row is re-sent, when its login may; otherwise run
-- this script once as the database's owner (or SYSDBA), for example
--   isql-fb -user SYSDBA -password '...' servidor:/caminho/CENTRAL.FDB -i sinc_reenvios.sql
-- and, when the synchroniser logs in as another user, grant it the table (replace SINCRONIZADOR by that user):
--   GRANT SELECT, INSERT ON SINC_REENVIOS TO SINCRONIZADOR;
-- Works on Firebird 2.5 and later.

CREATE TABLE SINC_REENVIOS (
    PDV INTEGER NOT NULL,
    TABELA VARCHAR(31) CHARACTER SET ISO8859_1 NOT NULL,
    CHAVE_PDV VARCHAR(40) CHARACTER SET ISO8859_1 NOT NULL,
    COMPLEMENTO VARCHAR(40) CHARACTER SET ISO8859_1 DEFAULT '' NOT NULL,
    CHAVE_SERVIDOR INTEGER,
    REGISTROS INTEGER NOT NULL,
    USUARIO VARCHAR(63) CHARACTER SET ISO8859_1 NOT NULL,
    ESTACAO VARCHAR(63) CHARACTER SET ISO8859_1 NOT NULL,
    ORIGEM VARCHAR(20) CHARACTER SET ISO8859_1 NOT NULL,
    PEDIDO_EM TIMESTAMP NOT NULL
);
COMMIT;
