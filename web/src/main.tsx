import "./styles/index.css";
// Every view renders with it: the page preloads its chunk beside this entry while the view's own code is fetched.
import "react-dom/client";
import { startPage } from "./app/boot";
import { currentView } from "./app/view";

void startPage(currentView(), document.getElementById("root") as HTMLElement, {
  nudge: () => import("./app/nudgeSteps").then((m) => m.nudgeSteps),
  page: () => import("./app/pageSteps").then((m) => m.pageSteps),
});
