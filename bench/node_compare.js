// Baseline: the same conversions in Node.js (JSON.parse + JSON.stringify, and
// js-yaml load + JSON.stringify). Run with NODE_PATH pointing at a folder
// where `npm install js-yaml` was done.
//   node node_compare.js DOC.json DOC.yaml [RUNS]
// One conversion as a whole process, to set against a whole `generate` run
// (read the file, convert, write the JSON out):
//   node node_compare.js --once json|yaml DOC
const fs = require('fs');
const yaml = require('js-yaml');

if (process.argv[2] === '--once') {
  const [kind, path] = process.argv.slice(3);
  const text = fs.readFileSync(path, 'utf8');
  const value = kind === 'yaml' ? yaml.load(text) : JSON.parse(text);
  fs.writeFileSync('/dev/null', JSON.stringify(value));
  process.exit(0);
}

const [jsonPath, yamlPath, runsText] = process.argv.slice(2);
const runs = Number(runsText || 5);

function time(kind, path, convert) {
  const text = fs.readFileSync(path, 'utf8');
  const ms = [];
  let out = '';
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    out = convert(text);
    ms.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  ms.sort((a, b) => a - b);
  const mb = Buffer.byteLength(text) / 1e6;
  console.log(`${kind.padEnd(4)} ${mb.toFixed(2).padStart(8)} MB  min ${ms[0].toFixed(1).padStart(8)} ms  ` +
              `median ${ms[Math.floor(ms.length / 2)].toFixed(1).padStart(8)} ms  ` +
              `${(mb / (ms[0] / 1000)).toFixed(1).padStart(6)} MB/s -> ${(out.length / 1e6).toFixed(2)} MB`);
}

time('json', jsonPath, (text) => JSON.stringify(JSON.parse(text)));
time('yaml', yamlPath, (text) => JSON.stringify(yaml.load(text)));
