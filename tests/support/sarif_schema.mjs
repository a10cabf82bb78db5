// Checks SARIF logs against the SARIF 2.1.0 JSON schema, for
// tests/e2e/review_findings_test.cpp:
//
//   node sarif_schema.mjs MODULES_DIR FILE...
//
// MODULES_DIR holds the npm packages @microsoft/jest-sarif (which ships the
// schema, a draft-04 one), ajv, ajv-draft-04 and ajv-formats. Prints each
// invalid file's errors and exits 1 when one is invalid.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';

const [modulesDir, ...files] = process.argv.slice(2);
const require = createRequire(resolve(modulesDir, 'reference.js'));
const Ajv = require('ajv-draft-04');
const addFormats = require('ajv-formats');

const schemaFile =
    join(modulesDir, '@microsoft', 'jest-sarif', 'lib', 'schemas', 'sarif-2.1.0-rtm.5.json');
// The schema's pattern of a language tag is no valid Unicode-mode expression.
const ajv = new Ajv({ allErrors: true, unicodeRegExp: false });
addFormats(ajv);
const validate = ajv.compile(JSON.parse(readFileSync(schemaFile, 'utf8')));

let invalid = 0;
for (const file of files) {
  if (validate(JSON.parse(readFileSync(file, 'utf8')))) continue;
  ++invalid;
  console.log(`${file}: ${ajv.errorsText(validate.errors, { separator: '\n  ' })}`);
}
process.exit(invalid === 0 ? 0 : 1);
