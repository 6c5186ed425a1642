#!/usr/bin/env bash
# Two copies of the program on two root folders over one central database and a shop network of PDVs that keep
# selling, for a long run by hand (the suite has a short one, TwoCopies.*): every sale central once with its stock
# lowered once, no cycle cut, no turn lost to the other copy, and each copy naming the other.
#
#   bench/two_copies.sh [minutes=10] [pdvs=3]        as root, after scripts/build.sh; BUILD_DIR as the scripts
#
# With pdvs=0 the one PDV is a database on the loopback server selling five sales a second, where the two copies'
# turns meet most (the suite's short test does the same). STAGGER=<seconds> starts the second copy that much after the
# first (default 0), so that its turns begin while the first one's are under way.
set -euo pipefail
cd "$(dirname "$0")/.."
MINUTES=${1:-10}
PDVS=${2:-3}
BUILD=${BUILD_DIR:-build}
case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
BIN=$BUILD/src/sincronizador-recebe
NET=tests/support/shop-network.sh
eval "$(sed -n 's/^\(ISC_USER\|ISC_PASSWORD\)=/export \1=/p' /etc/firebird/3.0/SYSDBA.password)"
export ISC_USER=${ISC_USER:-SYSDBA} ISC_PASSWORD

WORK=$(mktemp -d /tmp/two-copies.XXXXXX)
DATA=/var/lib/firebird/3.0/data/two-copies-$$
mkdir -p "$DATA" && chown firebird:firebird "$DATA"
cleanup() {
  [ -n "${PID_A:-}" ] && kill "$PID_A" 2>/dev/null || true
  [ -n "${PID_B:-}" ] && kill "$PID_B" 2>/dev/null || true
  [ -n "${SLOT:-}" ] && "$NET" -s "$SLOT" down >/dev/null 2>&1 || true
  rm -rf "$DATA"
}
trap cleanup EXIT

make_db() { # file charset ddl...
  local file=$1 charset=$2; shift 2
  {
    echo "CREATE DATABASE '127.0.0.1:$DATA/$file' USER '$ISC_USER' PASSWORD '$ISC_PASSWORD' PAGE_SIZE 8192 DEFAULT CHARACTER SET $charset;"
    for ddl in "$@"; do cat "$ddl"; echo; done
    echo "COMMIT;"
  } | isql-fb -q -b -ch UTF8 >/dev/null
}
central() { isql-fb -q -b -ch UTF8 "127.0.0.1:$DATA/CENTRAL.FDB"; }
make_db CENTRAL.FDB ISO8859_1 tests/fixtures/ddl/common.sql tests/fixtures/ddl/central.sql
make_db PDV.FDB WIN1252 tests/fixtures/ddl/common.sql tests/fixtures/ddl/pdv.sql
if [ "$PDVS" -gt 0 ]; then
  SLOT=$(SHOPNET_OWNER=$$ "$NET" up "$PDVS" "$DATA/PDV.FDB" | sed -n 's/^SLOT=//p')
  PDV_PATH=$("$NET" -s "$SLOT" dbpath)
  pdv_sql() { "$NET" -s "$SLOT" sql "$1" "$2"; }
  ip_of() { "$NET" -s "$SLOT" ip "$1"; }
  HOSTS=$PDVS
  PAUSE=1
else
  PDV_PATH=$DATA/PDV.FDB
  pdv_sql() { echo "$2" | isql-fb -q -b "127.0.0.1:$DATA/PDV.FDB"; }
  ip_of() { echo 127.0.0.1; }
  HOSTS=1
  PAUSE=0.2
fi
{
  echo "INSERT INTO EMPRESA (CODIGO, RAZAO_SOCIAL) VALUES (1, 'LOJA');"
  echo "INSERT INTO EMPRESA_2 (CODIGO, VENDAS_BLOQUEADO) VALUES (1, 0);"
  for h in $(seq 1 "$HOSTS"); do
    echo "INSERT INTO CAD_PDV (CODIGO, NOME, IP) VALUES ($h, 'CAIXA $h', '$(ip_of "$h")');"
  done
  echo "INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) VALUES (1, '100', 1000000, 1000000, 1);"
  echo "COMMIT;"
} | central

for r in a b; do
  mkdir -p "$WORK/$r"
  printf '[GENERAL]\nDATABASE=127.0.0.1:%s/CENTRAL.FDB\n[SINCRONIZADOR]\nPDV_DATABASE=%s\n' "$DATA" "$PDV_PATH" >"$WORK/$r/01.INI"
done
RECEBE_FIRST_CHECK_MS=0 "$BIN" --headless --root "$WORK/a" >"$WORK/a.log" 2>&1 &
PID_A=$!
sleep "${STAGGER:-0}"
RECEBE_FIRST_CHECK_MS=0 "$BIN" --headless --root "$WORK/b" >"$WORK/b.log" 2>&1 &
PID_B=$!
echo "two-copies: copies $PID_A ($WORK/a) and $PID_B ($WORK/b), $HOSTS PDV(s), selling for $MINUTES min"

# A sale of two items on one PDV after the other, each second (every 0.2 s on the loopback PDV).
END=$((SECONDS + MINUTES * 60))
n=0
while [ $SECONDS -lt $END ]; do
  n=$((n + 1))
  h=$(((n - 1) % HOSTS + 1))
  pdv_sql "$h" "INSERT INTO MOV_VENDAS (EMPRESA, COD_VENDA, SERIE, ORDEM, DATA, HORA, TOTAL, PRONTO, SINCRONIZADO) VALUES (1, $n, '1', 'A', CURRENT_DATE, CURRENT_TIME, 10.00, 1, 0); INSERT INTO MOV_SUBTVENDAS (EMPRESA, COD_SUBVENDA, COD_VENDA, SERIE, ORDEM, PRODUTO, PRODUTO2, QTD, SUBTOTAL) VALUES (1, $((n * 10 + 1)), $n, '1', 'A', '100', '100', 1, 5.00); INSERT INTO MOV_SUBTVENDAS (EMPRESA, COD_SUBVENDA, COD_VENDA, SERIE, ORDEM, PRODUTO, PRODUTO2, QTD, SUBTOTAL) VALUES (1, $((n * 10 + 2)), $n, '1', 'A', '100', '100', 1, 5.00); COMMIT;" >/dev/null
  sleep "$PAUSE"
done
echo "two-copies: $n sales sold; waiting for the last ones to move"
for _ in $(seq 1 60); do
  moved=$(echo "SELECT COUNT(*) FROM MOV_VENDAS;" | central | tr -dc '0-9')
  [ "$moved" -ge "$n" ] && break
  sleep 2
done
kill -TERM "$PID_A" "$PID_B"
wait "$PID_A" || true
wait "$PID_B" || true
PID_A= PID_B=

echo "== figures"
echo "SELECT COUNT(*) AS VENDAS, COUNT(DISTINCT CAIXA || '/' || IDENTIFICA) AS VENDAS_DISTINTAS FROM MOV_VENDAS;
SELECT COUNT(*) AS ITENS FROM MOV_SUBTVENDAS;
SELECT 1000000 - CAST(QTD AS INTEGER) AS ESTOQUE_BAIXADO FROM CAD_PRODUTOS_ESTOQUE WHERE COD_BARRAS = '100';
SELECT COUNT(*) AS REGISTROS_NO_LEDGER FROM SINC_RECEBIDOS;" | central
unmarked=0
for h in $(seq 1 "$HOSTS"); do
  u=$(pdv_sql "$h" "SELECT COUNT(*) FROM MOV_VENDAS WHERE SINCRONIZADO IS DISTINCT FROM 1;" | tr -dc '0-9')
  unmarked=$((unmarked + u))
done
echo "sales sold: $n (each with 2 items); PDV sales left unmarked: $unmarked"
for r in a b; do
  log=$WORK/$r.log
  echo "== copy $r: $(grep -c '^\[Resumo\]' "$log") cycles, $(grep -c 'CICLO INTERROMPIDO' "$log") interrupted," \
    "$(grep '^\[Resumo\]' "$log" | grep -vc ' 0 com falha') with a failed turn," \
    "$(grep -ci 'deadlock\|update conflicts' "$log") conflict lines," \
    "$(grep -c 'O ONLINE DE UM PDV ESTAVA PRESO' "$log") register conflicts said"
  sed -n 's/.*\(OUTRA CÓPIA DO SINCRONIZADOR TRABALHA .*, USUÁRIO [^,]*\).*/\1/p' "$log" | sort -u
  sed -n 's/.*\(A OUTRA CÓPIA DO SINCRONIZADOR (.*) NÃO ESTÁ MAIS NO BANCO DE DADOS CENTRAL\).*/\1/p' "$log" | sort -u
  grep -i 'deadlock\|update conflicts\|^\[Mensagem\]' "$log" | sort | uniq -c | head -5 || true
done
echo "logs kept in $WORK"
