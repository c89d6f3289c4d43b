import { useEffect, useRef } from "react";
import { Button } from "@/components/ui/button";
import { Modal } from "@/components/ui/modal";
import "./idle.css";

/** Asks before a start on a day the user is marked away; a click beside it counts as no. */
export function AwayQuestionDialog({ question, onAnswer }: { question: string; onAnswer: (yes: boolean) => void }) {
  const yesRef = useRef<HTMLButtonElement>(null);
  useEffect(() => yesRef.current?.focus(), []);
  return (
    <Modal onClose={() => onAnswer(false)} className="hlv2">
      <div data-testid="away-question" className="hl-idle">
        <p className="hl-away-question">{question}</p>
        <div className="hl-idle-buttons">
          <Button ref={yesRef} onClick={() => onAnswer(true)}>
            Start anyway
          </Button>
          <Button variant="outline" onClick={() => onAnswer(false)}>
            Not now
          </Button>
        </div>
      </div>
    </Modal>
  );
}
