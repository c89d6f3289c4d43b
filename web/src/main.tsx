import "./styles/index.css";
import { boot } from "./app/boot";
import { pageSteps } from "./app/pageSteps";
import { currentView } from "./app/view";

boot(currentView(), document.getElementById("root") as HTMLElement, pageSteps);
