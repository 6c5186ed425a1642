-- The role SINCRONIZADOR_RECEBE with what the synchroniser (sincronizador-recebe) needs on the shop's central
-- database, and nothing more, granted to the user SINCRONIZADOR. Run it once as the database's owner (or SYSDBA),
-- after the ledger exists (sinc_recebidos.sql, when the program has not created it):
--   isql-fb -user SYSDBA -password '...' servidor:/caminho/CENTRAL.FDB -i sinc_recebidos.sql
--   isql-fb -user SYSDBA -password '...' servidor:/caminho/CENTRAL.FDB -i permissoes_central.sql
-- The user itself lives in the server's security database; make it first, with a password of your choice:
--   Firebird 3.0 and later: CREATE USER SINCRONIZADOR PASSWORD '...';   (in isql, on any database of the server)
--   Firebird 2.5:           gsec -user SYSDBA -password '...' -add SINCRONIZADOR -pw '...'
-- and give the program that login: ISC_USER=SINCRONIZADOR, ISC_PASSWORD=..., ISC_ROLE=SINCRONIZADOR_RECEBE in
-- /etc/sincronizador-recebe/credenciais (the service) or ~/.config/sincronizador-recebe/credenciais (the window).
-- For another user name, replace SINCRONIZADOR in the last GRANT. Running the script again changes nothing.
-- Works on Firebird 2.5 and later.

SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
    IF (NOT EXISTS (SELECT 1 FROM RDB$ROLES WHERE RDB$ROLE_NAME = 'SINCRONIZADOR_RECEBE')) THEN
        EXECUTE STATEMENT 'CREATE ROLE SINCRONIZADOR_RECEBE';
END^
SET TERM ; ^
COMMIT;

-- The PDV register: the cycle writes ONLINE, the window's register commands insert, change and delete PDVs.
GRANT SELECT, INSERT, UPDATE, DELETE ON CAD_PDV TO SINCRONIZADOR_RECEBE;
-- Read by the watchdog at each connection; VENDAS_BLOQUEADO is set when the central database refuses a sale.
GRANT SELECT ON EMPRESA TO SINCRONIZADOR_RECEBE;
GRANT SELECT, UPDATE ON EMPRESA_2 TO SINCRONIZADOR_RECEBE;
-- Each item sold dates its product and lowers its stock (a product without a stock row gets one).
GRANT SELECT, UPDATE ON CAD_PRODUTOS TO SINCRONIZADOR_RECEBE;
GRANT SELECT, INSERT, UPDATE ON CAD_PRODUTOS_ESTOQUE TO SINCRONIZADOR_RECEBE;
-- The rows received: only added, and read by the reconciliation.
GRANT SELECT, INSERT ON MOV_VENDAS TO SINCRONIZADOR_RECEBE;
GRANT SELECT, INSERT ON MOV_SUBTVENDAS TO SINCRONIZADOR_RECEBE;
GRANT SELECT, INSERT ON MOV_RECEBER TO SINCRONIZADOR_RECEBE;
GRANT SELECT, INSERT ON MOV_LIQCRECEBER TO SINCRONIZADOR_RECEBE;
GRANT SELECT, INSERT ON MOV_CHEQUES TO SINCRONIZADOR_RECEBE;
GRANT SELECT, INSERT ON MOV_NFE_INUTILIZADAS TO SINCRONIZADOR_RECEBE;
GRANT SELECT, INSERT ON MOV_LIVROCAIXA TO SINCRONIZADOR_RECEBE;
-- The ledger: one entry per row received, pruned after DIAS_RECEBIDOS days.
GRANT SELECT, INSERT, DELETE ON SINC_RECEBIDOS TO SINCRONIZADOR_RECEBE;
COMMIT;

-- The audit of the rows sent again (sinc_reenvios.sql), when it exists; run this script again after creating it.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
    IF (EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'SINC_REENVIOS')) THEN
        EXECUTE STATEMENT 'GRANT SELECT, INSERT ON SINC_REENVIOS TO SINCRONIZADOR_RECEBE';
END^
SET TERM ; ^
COMMIT;

-- The central keys (and the cash book's own, drawn by its trigger). Firebird 2.5 has no rights on generators: there
-- anyone may draw from them.
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE GENERATOR_NAME VARCHAR(31);
BEGIN
    IF (RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') NOT STARTING WITH '2.') THEN
        FOR SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS
            WHERE RDB$GENERATOR_NAME IN ('GEN_MOV_VENDAS_ID', 'GEN_MOV_SUBTVENDAS_ID', 'GEN_MOV_RECEBER_ID',
                                         'GEN_MOV_LIQCRECEBER_ID', 'GEN_MOV_CHEQUES_ID', 'GEN_MOV_NFE_INUTILIZADAS_ID',
                                         'GEN_MOV_LIVROCAIXA_ID')
            INTO :GENERATOR_NAME
        DO
            EXECUTE STATEMENT 'GRANT USAGE ON SEQUENCE ' || GENERATOR_NAME || ' TO SINCRONIZADOR_RECEBE';
END^
SET TERM ; ^
COMMIT;

GRANT SINCRONIZADOR_RECEBE TO SINCRONIZADOR;
COMMIT;
