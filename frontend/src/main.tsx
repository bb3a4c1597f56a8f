import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./app/App";
import "./app/fonts";
import { initI18n } from "./lib/i18n";
import { installOstrel } from "./runtime";

// window.ostrel first: the page calls the program from its first render on;
// then the translations, before anything is rendered.
installOstrel();
initI18n();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
