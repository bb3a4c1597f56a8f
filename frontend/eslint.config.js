import path from "node:path";
import { fileURLToPath } from "node:url";
import babelParser from "@babel/eslint-parser";
import reactHooks from "eslint-plugin-react-hooks";

const here = path.dirname(fileURLToPath(import.meta.url));
const src = path.join(here, "src");

// Where a file sits: a feature (by its folder name), the app shell, or shared
// code (components, lib, runtime, test helpers).
function areaOf(file) {
  const rel = path.relative(src, file);
  if (rel.startsWith("..")) return null;
  const [top, second] = rel.split(path.sep);
  if (top === "features" && second) return { kind: "feature", name: second };
  if (top === "app" || top === "main.tsx") return { kind: "app" };
  if (top === "test") return { kind: "test" };
  return { kind: "shared", name: top };
}

// Features stand alone: a feature imports shared code only, never another
// feature; shared code imports no feature and not the app shell. Only the app
// shell (and test helpers that mount it) put features together. Resolved by
// path, so "../../other" is caught as well as "features/other".
const boundaries = {
  meta: {
    type: "problem",
    messages: {
      crossFeature:
        'The feature "{{from}}" imports from the feature "{{to}}"; move what they share to src/components or src/lib.',
      sharedToFeature:
        'Shared code in src/{{from}} imports from the feature "{{to}}"; shared code must not depend on a feature.',
      sharedToApp: "Shared code in src/{{from}} imports from src/app; only the app shell may.",
    },
    schema: [],
  },
  create(context) {
    const from = areaOf(context.filename);
    if (!from) return {};
    function check(node, source) {
      if (typeof source !== "string" || !source.startsWith(".")) return;
      const to = areaOf(path.resolve(path.dirname(context.filename), source));
      if (!to) return;
      if (from.kind === "feature" && to.kind === "feature" && from.name !== to.name) {
        context.report({ node, messageId: "crossFeature", data: { from: from.name, to: to.name } });
      } else if (from.kind === "shared" && to.kind === "feature") {
        context.report({ node, messageId: "sharedToFeature", data: { from: from.name, to: to.name } });
      } else if (from.kind === "shared" && to.kind === "app") {
        context.report({ node, messageId: "sharedToApp", data: { from: from.name } });
      }
    }
    const fromSource = (node) => node.source && check(node.source, node.source.value);
    return {
      ImportDeclaration: fromSource,
      ExportNamedDeclaration: fromSource,
      ExportAllDeclaration: fromSource,
      ImportExpression: (node) => check(node.source, node.source.value),
      CallExpression(node) {
        // vi.mock("../path") and vi.importActual("../path") name modules too.
        const [first] = node.arguments;
        if (first && first.type === "Literal" && node.callee.type === "MemberExpression") {
          check(first, first.value);
        }
      },
    };
  },
};

// File names are camelCase (modules) or PascalCase (React components):
// no underscores or hyphens.
const fileNames = {
  meta: {
    type: "suggestion",
    messages: { caseStyle: 'The file name "{{name}}" is not camelCase or PascalCase.' },
    schema: [],
  },
  create(context) {
    const name = path.basename(context.filename).replace(/(\.d)?(\.test)?\.(ts|tsx|js)$/, "");
    if (!/^[A-Za-z][A-Za-z0-9]*$/.test(name)) {
      return {
        Program: (node) => context.report({ node, messageId: "caseStyle", data: { name } }),
      };
    }
    return {};
  },
};

export default [
  { ignores: ["dist/**", "node_modules/**"] },
  {
    files: ["**/*.{ts,tsx,js}"],
    languageOptions: {
      parser: babelParser,
      parserOptions: {
        requireConfigFile: false,
        babelOptions: {
          babelrc: false,
          configFile: false,
          presets: [
            ["@babel/preset-typescript", { isTSX: true, allExtensions: true }],
            ["@babel/preset-react", { runtime: "automatic" }],
          ],
        },
      },
    },
    plugins: {
      "react-hooks": reactHooks,
      house: { rules: { "feature-boundaries": boundaries, "file-names": fileNames } },
    },
    rules: {
      "house/feature-boundaries": "error",
      "react-hooks/rules-of-hooks": "error",
      // Off: the pages' effects deliberately run on mount or on chosen keys
      // only; adding every dependency would change when they run.
      "react-hooks/exhaustive-deps": "off",
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    rules: { "house/file-names": "error" },
  },
];
