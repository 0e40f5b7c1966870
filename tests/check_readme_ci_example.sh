#!/bin/sh
# Usage: check_readme_ci_example.sh README SALE SIM RULES PYTHON3
# The README's two CI test cases for till teams, run as a reader would copy them: the shell one
# with curl, and the Python one, each against a simulator with the documents' rules file and with
# cardreader-sale standing in for the till under test.
set -eu
readme=$(realpath "$1") sale=$(realpath "$2") sim=$(realpath "$3") rules=$(realpath "$4")
python=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$rules" rules.json
# The rules play a recording that stands beside them.
cp "$(dirname "$rules")"/*.jsonl .
mkdir bin
ln -s "$sim" bin/cardreader-sim
PATH=$work/bin:$PATH
export PATH
# The till under test: one sale to the port and of the amount it is given.
cat >till-under-test <<TILL
#!/bin/sh
while [ \$# -gt 0 ]; do
  case \$1 in --reader-port) port=\$2 ;; --amount) amount=\$2 ;; esac
  shift 2
done
exec "$sale" --port "\$port" --amount "\$amount" >/dev/null
TILL
chmod +x till-under-test

# A block of the section, by its fence's language.
block() {
  awk -v lang="$1" '/^## Testing a till in CI/ { section = 1; next }
    section && /^## / { exit }
    section && $0 == "```" lang { inside = 1; next }
    inside && /^```/ { exit }
    inside { print }' "$readme"
}

block sh >case.sh
[ -s case.sh ] || { echo "FAIL: no sh block in the README's CI section"; exit 1; }
sh -eu case.sh || { echo "FAIL: the README's curl test case failed ($?)"; exit 1; }
[ -s sim-report.xml ] || { echo "FAIL: the curl test case left no JUnit report"; exit 1; }

block python >case.py
[ -s case.py ] || { echo "FAIL: no python block in the README's CI section"; exit 1; }
cat >>case.py <<PY

class till_under_test:
    @staticmethod
    def sale(port, amount):
        subprocess.run(["$sale", "--port", str(port), "--amount", str(amount)],
                       stdout=subprocess.DEVNULL, check=False)

test_declined_sale()
ask("POST", "/shutdown")
assert sim.wait(timeout=30) == 0
PY
"$python" case.py || { echo "FAIL: the README's Python test case failed"; exit 1; }
echo "both test cases of the README pass"
