import "./app/fonts";
import { startPage } from "./app/startPage";
import { initI18n } from "./lib/i18n";
import { installOstrel } from "./runtime";

// window.ostrel first: the page calls the program from its first render on;
// then the translations, before anything is rendered.
const ostrel = installOstrel();
initI18n();

const root = document.getElementById("root");
if (root) void startPage(root, ostrel);
