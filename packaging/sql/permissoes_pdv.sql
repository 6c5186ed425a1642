-- The role SINCRONIZADOR_RECEBE with what the synchroniser (sincronizador-recebe) needs on a PDV's database, and
-- nothing more, granted to the user SINCRONIZADOR: it reads the finished rows and marks them as taken (SINCRONIZADO,
-- and the central keys it writes back); the unlock command marks a PDV's finished sales as ready. Run it once on each
-- PDV, as the database's owner (or SYSDBA):
--   isql-fb -user SYSDBA -password '...' ip-do-pdv:C:\VELTRIXSYS\DADOS\PDV.FDB -i permissoes_pdv.sql
-- The user lives in each PDV server's security database; make it there first, with a password of your choice:
--   Firebird 3.0 and later: CREATE USER SINCRONIZADOR PASSWORD '...';
--   Firebird 2.5:           gsec -user SYSDBA -password '...' -add SINCRONIZADOR -pw '...'
-- The program logs in to the PDVs as the central database's user unless PDV_ISC_USER, PDV_ISC_PASSWORD and
-- PDV_ISC_ROLE say otherwise. For another user name, replace SINCRONIZADOR in the last GRANT. Running the script
-- again changes nothing. Works on Firebird 2.5 and later.

SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
    IF (NOT EXISTS (SELECT 1 FROM RDB$ROLES WHERE RDB$ROLE_NAME = 'SINCRONIZADOR_RECEBE')) THEN
        EXECUTE STATEMENT 'CREATE ROLE SINCRONIZADOR_RECEBE';
END^
SET TERM ; ^
COMMIT;

GRANT SELECT, UPDATE ON MOV_VENDAS TO SINCRONIZADOR_RECEBE;
GRANT SELECT, UPDATE ON MOV_SUBTVENDAS TO SINCRONIZADOR_RECEBE;
GRANT SELECT, UPDATE ON MOV_RECEBER TO SINCRONIZADOR_RECEBE;
GRANT SELECT, UPDATE ON MOV_LIQCRECEBER TO SINCRONIZADOR_RECEBE;
GRANT SELECT, UPDATE ON MOV_CHEQUES TO SINCRONIZADOR_RECEBE;
GRANT SELECT, UPDATE ON MOV_NFE_INUTILIZADAS TO SINCRONIZADOR_RECEBE;
GRANT SELECT, UPDATE ON MOV_LIVROCAIXA TO SINCRONIZADOR_RECEBE;
COMMIT;

GRANT SINCRONIZADOR_RECEBE TO SINCRONIZADOR;
COMMIT;
